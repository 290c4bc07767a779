// services/p25app.cpp
#include "services/p25app.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/ids_names.h"

namespace {

// ---- data access client slots -----------------------------------------------------------------

struct Dacc {
    const DataAccessClientOps *primary = nullptr;
    const DataAccessClientOps *secondary = nullptr;
    const DataAccessClientOps *current = nullptr;
    u32 state = 0;
    bool busy = false;
    u32 token = DACC_TOKEN_NONE;
};
Dacc d;

void result(u32 busy, u32 code) {
    if (d.current != nullptr && d.current->on_result != nullptr) {
        d.current->on_result(busy, code);
    }
}
void released(void) {
    if (d.current != nullptr && d.current->on_released != nullptr) {
        d.current->on_released();
    }
}
void ended(u32 a, u32 b) {
    if (d.current != nullptr && d.current->on_ended != nullptr) {
        d.current->on_ended(a, b);
    }
}

void to_idle(void) {
    d.state = 0;
    d.token = DACC_TOKEN_NONE;
}

// The manager's result as the client's code.
u32 code_of(u32 r) {
    switch (r) {
    case 2: return 1;
    case 3: case 4: return 0;
    case 5: case 7: return 2;
    default: return 3;
    }
}

void op_started(u32 slot, u32, u32) {
    if (slot != d.token) {
        evlog_record(DACC_EVLOG_START_TOKEN, SYS_HERE(), slot, d.token);
    }
    if (d.state == 1) {
        d.state = 2;
    } else {
        evlog_record(DACC_EVLOG_BAD_STATE, SYS_HERE(), d.state, 1);
    }
    result(1, 0);
}

void op_finished(u32 slot, u32, u32, u32 a, u32) {
    if (slot != d.token) {
        evlog_record(DACC_EVLOG_COMPLETE_TOKEN, SYS_HERE(), slot, d.token);
    }
    if (d.state == 1 || d.state == 3) {
        to_idle();
    } else {
        evlog_record(DACC_EVLOG_BAD_STATE, SYS_HERE(), d.state, 2);
    }
    result(0, code_of(a));
}

void op_failed(u32 slot, u32, u32, u32) {
    if (slot != d.token) {
        evlog_record(DACC_EVLOG_REFUSED_TOKEN, SYS_HERE(), slot, d.token);
    }
    if (d.state != 0) {
        to_idle();
    } else {
        evlog_record(DACC_EVLOG_BAD_STATE, SYS_HERE(), d.state, 3);
    }
    ended(0, 0);
}

const DataRequestOps kOps = {op_started, op_failed, nullptr, nullptr, op_finished};

void release_done(u32 slot, u32, u32, void *) {
    if (slot != d.token) {
        evlog_record(DACC_EVLOG_RELEASE_TOKEN, SYS_HERE(), slot, d.token);
    }
    if (d.state == 1 || d.state == 3) {
        to_idle();
    } else {
        evlog_record(DACC_EVLOG_BAD_STATE, SYS_HERE(), d.state, 4);
    }
    released();
}


void access_done(u32 answer) {
    if (answer != 0) {
        to_idle();
        result(0, 0);
    } else {
        d.state = 2;
        result(1, 0);
    }
}

// ---- hooks ------------------------------------------------------------------------------------

struct Hook {
    u32 point;
    P25AppHookFn fn;
};
struct Hooks {
    bool created = false;
    Hook *list = nullptr;  // firmware heap, grown by two records when full
    u32 capacity = 0;
    u16 count = 0;
};
Hooks h;
constexpr u32 kHooksMax = 0xFFFE;
constexpr u32 kHooksStep = 2;

struct HookCall {
    u32 point;
    P25AppHookFn fn;
};

void add_now(void *payload) {
    HookCall c;
    std::memcpy(&c, payload, sizeof c);
    if (!h.created) {
        fatal(c.point, 0, SYS_HERE());
    }
    if (h.count >= kHooksMax) {
        return;
    }
    if (h.count == h.capacity) {
        Hook *grown = static_cast<Hook *>(mem_calloc(h.capacity + kHooksStep, sizeof(Hook)));
        if (h.count != 0) {
            std::memcpy(grown, h.list, h.count * sizeof(Hook));
        }
        mem_free(h.list);
        h.list = grown;
        h.capacity += kHooksStep;
    }
    h.list[h.count++] = {c.point, c.fn};
}

void fire_now(void *payload) {
    u32 point;
    std::memcpy(&point, payload, sizeof point);
    // A hook may remove hooks: each registration is looked up again after every call.
    for (u32 i = 0; i < h.count; ++i) {
        const Hook k = h.list[i];
        if (k.point == point && k.fn != nullptr) {
            k.fn();
            if (i < h.count && h.list[i].fn != k.fn) {
                --i;  // this one was removed: the next moved into its place
            }
        }
    }
}

// ---- the list views' list ---------------------------------------------------------------------

P25AppListEntry g_list[P25APP_LIST_ENTRIES];
u32 g_list_index;

}  // namespace

void dacc_register(const DataAccessClientOps *ops) {
    if (d.primary == nullptr) {
        d.primary = ops;
        d.current = ops;
    } else if (ops == d.primary) {
        evlog_record(DACC_EVLOG_PRIMARY_AGAIN, SYS_HERE(), 0, 0);
    } else if (d.secondary == nullptr) {
        d.secondary = ops;
        d.current = ops;
    } else if (ops == d.secondary) {
        evlog_record(DACC_EVLOG_SECONDARY_AGAIN, SYS_HERE(), 0, 0);
    } else {
        fatal(sys_addr32(ops), sys_addr32(d.secondary), SYS_HERE());
    }
}

void dacc_unregister(const DataAccessClientOps *ops) {
    if (ops == nullptr) {
        return;
    }
    if (ops == d.primary) {
        d.primary = nullptr;
        d.current = nullptr;
    } else if (ops == d.secondary) {
        d.secondary = nullptr;
        d.current = d.primary;
    }
}

void dacc_request(bool use_channel, u16 channel) {
    if (d.current == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    if (d.state == 2 || d.busy) {
        result(1, 0);
        return;
    }
    if (d.state == 1) {
        return;
    }
    d.state = 1;
    if (!use_channel) {
        const u32 r = sreq_request_data_access(access_done);
        if (r != DREQ_ACCESS_PENDING) {
            access_done(r);
        }
        return;
    }
    u32 token = DACC_TOKEN_NONE;
    const int r = sreq_queue_data_request(4, 2, 1, 0, &token, &kOps, channel, 0, 0);
    if (r == 2) {
        to_idle();
        result(0, 0);
        return;
    }
    d.token = token;
}

void dacc_release(void) {
    if (d.current == nullptr) {
        fatal(0, 1, SYS_HERE());
    }
    if (d.state == 0 || d.busy) {
        released();
        return;
    }
    if (d.state == 3) {
        return;
    }
    d.state = 3;
    if (d.token == DACC_TOKEN_NONE) {
        sreq_post_scan_request();
        to_idle();
        released();
        return;
    }
    if (sreq_release_data_request(d.token, 0, 0, release_done) == 0) {
        // The manager holds no request of ours: the access is over, and the client hears so.
        evlog_record(DACC_EVLOG_RELEASE_REFUSED, SYS_HERE(), d.token, 0);
        to_idle();
        released();
    }
}

void dacc_reset(void) {
    d.token = DACC_TOKEN_NONE;
    d.primary = nullptr;
    d.secondary = nullptr;
    d.current = nullptr;
    d.busy = false;
}

void dacc_set_busy(bool flag) { d.busy = flag; }

void dacc_notify_channel_pair(u32 a, u32 b) {
    if (a == 0 || b == 0) {
        msg_send_byte(TASK_CP, DACC_MSG_CHANNEL_PAIR, 0);
    }
}

u32 dacc_access_state(void) { return d.state; }
u32 dacc_token(void) { return d.token; }

void p25app_hooks_create(void) {
    if (!h.created) {
        h.created = true;
        h.list = static_cast<Hook *>(mem_calloc(kHooksStep, sizeof(Hook)));
        h.capacity = kHooksStep;
        h.count = 0;
    }
}

void p25app_add_hook(u32 point, P25AppHookFn fn) {
    const HookCall c{point, fn};
    void *p = msg_alloc_call(TASK_PERS, add_now, sizeof c);
    std::memcpy(p, &c, sizeof c);
    msg_post(TASK_PERS);
}

void p25app_remove_hook(P25AppHookFn fn) {
    u16 kept = 0;
    for (u16 i = 0; i < h.count; ++i) {
        if (h.list[i].fn != fn) {
            h.list[kept++] = h.list[i];
        }
    }
    h.count = kept;
}

void p25app_fire_hook(u32 point) {
    void *p = msg_alloc_call(TASK_PERS, fire_now, sizeof point);
    std::memcpy(p, &point, sizeof point);
    msg_post(TASK_PERS);
}

u32 p25app_hook_count(void) { return h.count; }

void p25app_on_cp_notice(MessageId id) {
    if (id >= 0x0C4F && id <= 0x0C52) {
        p25app_fire_hook(2u + (id - 0x0C4Fu));
    }
}

void p25app_startup_reset(void) {
    ids_history_reset();
    g_list_index = 0;
    for (P25AppListEntry &e : g_list) {
        e = {0xFFFFFFFFu, 0};
    }
}

const P25AppListEntry *p25app_list_entries(u32 *index) {
    if (index != nullptr) {
        *index = g_list_index;
    }
    return g_list;
}

P25AppDialRecord p25app_dial_record(const char *text) {
    P25AppDialRecord r{};
    std::memset(r.codes, 0xFF, sizeof r.codes);
    u32 n = 0;
    // A longer number keeps its first 34 codes and a count of 35, which the telephone call
    // refuses: no number is dialled cut short.
    for (const char *c = text; c != nullptr && *c != '\0' && n <= P25APP_DIAL_DIGITS; ++c) {
        if (n == P25APP_DIAL_DIGITS) {
            ++n;
            break;
        }
        u8 code = 255;
        if (*c >= '0' && *c <= '9') {
            code = static_cast<u8>(*c - '0');
        } else if (*c == '*') {
            code = 10;
        } else if (*c == '#') {
            code = 11;
        } else if (*c == 'P' || *c == 'p') {
            code = 14;
        }
        r.codes[n++] = code;
    }
    r.length = static_cast<u8>(n);
    return r;
}

void p25app_reset_for_tests(void) {
    d = Dacc{};
    mem_free(h.list);
    h = Hooks{};
    g_list_index = 0;
}
