// net/pdnet_gate.cpp: the send gate of conventional packet data (network task).
#include "net/pdnet_gate.h"

#include <cstring>

#include "BaseLibrary/ptrvector.h"
#include "callctl/chan_ctx.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "net/pdnet_sap.h"
#include "runtime/message.h"
#include "runtime/svcfw.h"
#include "runtime/task.h"

namespace {

constexpr u32 kTask = TASK_SISCM_LOW_LATENCY;
constexpr u32 kSapIp = 4;
constexpr u32 kModeConfirmed = 3;
constexpr u8 kNoSlot = 0xFF;

struct Gate {
    u32 state;
    PtrVector *held;
    SvcfwTimerHandle timer;
    u8 timer_made;
    u8 timer_running;
    u8 flag_a;
    u8 flag_b;
    u8 confirmed;
    u8 encryption_required;
    const KeyRecord *key;
    u8 slot;
};
Gate g{PDNET_GATE_IDLE, nullptr, {}, 0, 0, 0, 0, 0, 0, nullptr, kNoSlot};
const PdnetGateAccessOps *g_ops;

void refuse(const PdnetSendItem &item, u32 result) {
    pdnet_sap_post_event(item.sap, item.mfid, item.unit, result);
}

void send_item(const PdnetSendItem &item) {
    if (item.use_grant != 0 && g.encryption_required != 0 && g.key == nullptr) {
        refuse(item, 2);
        return;
    }
    u32 mode = item.mode;
    if (item.use_grant != 0 && item.sap == kSapIp) {
        mode = g.confirmed != 0 ? kModeConfirmed : 0;
    }
    pdnet_sap_send(item.sap, item.mfid, item.unit, mode, item.destination_llid,
                   item.use_grant != 0 ? g.key : item.key);
}

void timer_expired(SvcfwTimerHandle *);
void timer_start(u32 ms) {
    if (g.timer_made == 0) {
        svcfw_timer_init(&g.timer, timer_expired);
        g.timer_made = 1;
    }
    svcfw_timer_start(&g.timer, ms);
    g.timer_running = 1;
}
void timer_stop(void) {
    if (g.timer_made != 0 && g.timer.timer != nullptr) {
        svcfw_timer_stop(&g.timer);
    }
    g.timer_running = 0;
}
void timer_delete(void) {
    if (g.timer_made != 0 && g.timer.timer != nullptr) {
        svcfw_timer_cancel(&g.timer);
    }
    g.timer_running = 0;
}

u32 held_count(void) { return g.held != nullptr ? vec_count(g.held) : 0; }

// Every held unit answered with the result, the items freed.
void answer_held(u32 result) {
    if (g.held == nullptr) {
        return;
    }
    while (auto *item = static_cast<PdnetSendItem *>(vec_pop_front(g.held))) {
        refuse(*item, result);
        mem_free(item);
    }
}

void reset(void) {
    g.state = PDNET_GATE_IDLE;
    if (g.slot != kNoSlot) {
        if (g_ops != nullptr && g_ops->close != nullptr) {
            g_ops->close(g.slot);
        }
        g.slot = kNoSlot;
    }
    timer_delete();
    answer_held(1);
    if (g.held != nullptr) {
        vec_destroy(g.held);
        g.held = nullptr;
    }
}

void to_ready(void) {
    g.state = PDNET_GATE_READY;
    timer_stop();
    if (g.held == nullptr) {
        g.held = vec_create_default();
    }
}

void request_channel(void) {
    g.state = PDNET_GATE_REQUESTING;
    const int has_mode_one = chan_net_has_mode_one();
    const int mode_one = chan_is_net_mode_one();
    const u32 trunked =
        g_ops != nullptr && g_ops->trunk_link_ready != nullptr ? g_ops->trunk_link_ready() : 0;
    bool allowed = has_mode_one != 0 && mode_one != 0 && trunked == 0;
    if (allowed && g.slot == kNoSlot) {
        u8 slot = kNoSlot;
        if (g_ops == nullptr || g_ops->open == nullptr || g_ops->open(&slot) == 0) {
            allowed = false;
        } else {
            g.slot = slot;
        }
    }
    if (!allowed) {
        // The held units fail; the gate stays usable, so the next send asks again.
        evlog_record(PDNET_EVLOG_GATE_REFUSED, SYS_HERE(), static_cast<u32>(mode_one), trunked);
        answer_held(1);
        to_ready();
        return;
    }
    g_ops->request(g.slot);
}

void link_send(const PdnetSendItem &item) {
    switch (g.state) {
    case PDNET_GATE_IDLE:
    case PDNET_GATE_STOPPING: refuse(item, 2); return;
    case PDNET_GATE_GRANTED: send_item(item); return;
    default: break;
    }
    if (g.held == nullptr) {
        evlog_record(PDNET_EVLOG_GATE_NO_VECTOR, SYS_HERE(), item.sap, 0);
        refuse(item, 1);
        return;
    }
    auto *copy = static_cast<PdnetSendItem *>(mem_alloc(sizeof(PdnetSendItem)));
    *copy = item;
    const bool first = vec_count(g.held) == 0;
    vec_append(g.held, copy);
    if (first && g.state != PDNET_GATE_REQUESTING) {
        request_channel();
    }
}

void run_send(void *payload) {
    PdnetSendItem item;
    std::memcpy(&item, payload, sizeof item);
    link_send(item);
}

void on_grant(const PdnetGrant &grant) {
    if (g.state == PDNET_GATE_STOPPING) {
        reset();
        return;
    }
    if (g.state != PDNET_GATE_REQUESTING) {
        evlog_record(PDNET_EVLOG_GATE_GRANT, SYS_HERE(), g.state, grant.result);
        return;
    }
    if (grant.result != 0) {
        to_ready();
        if (held_count() != 0) {
            timer_start(PDNET_GATE_RETRY_MS);
        }
        return;
    }
    g.confirmed = grant.confirmed;
    g.encryption_required = grant.encryption_required;
    g.key = nullptr;
    if (grant.key_reference != 0) {
        const KeyRecord *rec = nullptr;
        if (keystore_find_key(&rec, static_cast<u16>(grant.key_reference), 0, KEY_KIND_TRAFFIC,
                              KEYSET_STATE_ANY)) {
            g.key = rec;
        }
    }
    g.state = PDNET_GATE_GRANTED;
    timer_stop();
    while (auto *item = static_cast<PdnetSendItem *>(vec_pop_front(g.held))) {
        send_item(*item);
        mem_free(item);
    }
}

void on_channel_event(u32 code) {
    switch (g.state) {
    case PDNET_GATE_IDLE:
    case PDNET_GATE_STOPPING: return;
    case PDNET_GATE_RELEASING:
        if (held_count() == 0) {
            to_ready();
        } else {
            request_channel();
        }
        return;
    default:
        to_ready();
        if (code != PDNET_CHANNEL_EVENT_TAKEN && held_count() != 0) {
            timer_start(PDNET_GATE_RETRY_MS);
        }
        return;
    }
}

void on_activity(u32 code) {
    switch (code) {
    case 0:
        if (g.state == PDNET_GATE_READY && held_count() != 0) {
            request_channel();
        }
        break;
    case 1: g.flag_a = 1; break;
    case 2: g.flag_a = 0; break;
    case 3: g.flag_b = 1; break;
    case 4: g.flag_b = 0; break;
    default: break;
    }
    if (g.state == PDNET_GATE_GRANTED) {
        if (g.flag_a != 0 || g.flag_b != 0 || held_count() != 0) {
            timer_stop();
        } else if (g.timer_running == 0) {
            timer_start(PDNET_GATE_IDLE_MS);
        }
    }
}

void run_expiry(void *) {
    g.timer_running = 0;
    if (g.state == PDNET_GATE_READY && held_count() != 0) {
        request_channel();
    } else if (g.state == PDNET_GATE_GRANTED && g.flag_a == 0 && g.flag_b == 0 &&
               held_count() == 0) {
        g.state = PDNET_GATE_RELEASING;
        g_ops->release(g.slot);
    }
}
// The timer runs in the network task that started it; its expiry is taken as a step of its own.
void timer_expired(SvcfwTimerHandle *) { msg_post_call(kTask, run_expiry); }

void post_u32(MsgCallFn fn, u32 value) {
    void *p = msg_alloc_call(kTask, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(kTask);
}
u32 read_u32(const void *payload) {
    u32 v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

}  // namespace

void pdnet_gate_set_access_ops(const PdnetGateAccessOps *ops) { g_ops = ops; }

void pdnet_post_sap_send(const PdnetSendItem *item) {
    void *p = msg_alloc_call(kTask, run_send, sizeof *item);
    std::memcpy(p, item, sizeof *item);
    msg_post(kTask);
}

void pdnet_gate_start(void) {
    if (g.state == PDNET_GATE_IDLE) {
        to_ready();
    }
}

void pdnet_gate_stop(void) {
    switch (g.state) {
    case PDNET_GATE_IDLE: return;
    case PDNET_GATE_RELEASING:
    case PDNET_GATE_REQUESTING:
        g.state = PDNET_GATE_STOPPING;
        timer_delete();
        return;
    default: reset(); return;
    }
}

void pdnet_gate_post_grant(const PdnetGrant *grant) {
    void *p = msg_alloc_call(kTask, [](void *payload) {
        PdnetGrant gr;
        std::memcpy(&gr, payload, sizeof gr);
        on_grant(gr);
    }, sizeof *grant);
    std::memcpy(p, grant, sizeof *grant);
    msg_post(kTask);
}
void pdnet_gate_post_closed(u32 word) {
    post_u32([](void *) {
        if (g.state == PDNET_GATE_STOPPING) {
            reset();
        }
    }, word);
}
void pdnet_gate_post_question(void) {
    msg_post_call(kTask, [](void *) {
        if (g.state == PDNET_GATE_REQUESTING && g_ops != nullptr && g_ops->answer != nullptr) {
            g_ops->answer(g.slot);
        }
    });
}
void pdnet_gate_post_channel_event(u32 code) {
    post_u32([](void *p) { on_channel_event(read_u32(p)); }, code);
}
void pdnet_gate_post_activity(u32 code) {
    post_u32([](void *p) { on_activity(read_u32(p)); }, code);
}

u32 pdnet_gate_state(void) { return g.state; }
u32 pdnet_gate_held(void) { return held_count(); }
void pdnet_gate_reset_for_tests(void) {
    answer_held(1);
    if (g.held != nullptr) {
        vec_destroy(g.held);
    }
    timer_delete();
    g = Gate{PDNET_GATE_IDLE, nullptr, {}, 0, 0, 0, 0, 0, 0, nullptr, kNoSlot};
    g_ops = nullptr;
}
