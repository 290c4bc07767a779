// services/p25app_slots.cpp
#include "services/p25app_slots.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "features/feat_lines.h"
#include "features/feat_p25calls.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "p25sig/rx/sig_msg.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/coffer.h"
#include "services/p25app_gcall.h"
#include "services/p25app_reg.h"
#include "services/p25app_status.h"
#include "services/p25app_ucall.h"
#include "services/phone.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "ui/engine/uimsg_send.h"

namespace {

struct Slot {
    u32 state;
    u32 type;
    P25SlotOps ops;
    u32 priority;
    DsvcClient access;
    u32 provider;
    P25SlotClient clients[3];
    P25CallRecord record;
    u8 network_initiated;
    Timer *timer;
    std::atomic<u32> gen;  // an expiry posted before a stop or restart is recognised as stale
    u8 hook_flag;
    void (*hook)(void);
};

struct Shared {
    Slot *slots[P25_SLOTS];
    P25AppSlotCallback callback;
    u8 started;
    u8 group_emergency;
    u32 last_code = P25_CALL_TYPE_NONE;
    u8 last_emergency;
    u32 last_identity;
    SignallingMessage rfss;
    u8 rfss_stored;
    u8 rfss_registered;
    u16 rfss_user;
};
Shared g;

Slot &slot(u32 type) {
    if (type >= P25_SLOTS || g.slots[type] == nullptr) {
        fatal(P25APP_FATAL_SLOT, type, SYS_HERE());
    }
    return *g.slots[type];
}

void check_state(const Slot &s) {
    if (s.state > P25_SLOT_PREEMPTED) {
        fatal(P25APP_FATAL_SLOT, s.state, SYS_HERE());
    }
}

void unexpected(const Slot &s) { evlog_record(P25APP_EVLOG_SLOT_UNEXPECTED, SYS_HERE(), s.type, s.state); }

void ui_call_event(u32 kind, u32 code) {
    const UiCallEvent e{kind, code, 0};
    uimsg_report_call_event(&e, 0, 0);
}

// ---- deferred calls to the PERS task, with the slot index as payload

void post_slot_call(MsgCallFn fn, u32 type) {
    void *p = msg_alloc_call(TASK_PERS, fn, sizeof type);
    std::memcpy(p, &type, sizeof type);
    msg_post(TASK_PERS);
}
u32 payload_type(void *payload) {
    u32 t = 0;
    std::memcpy(&t, payload, sizeof t);
    return t;
}

void stop_timer(Slot &s) {
    ++s.gen;
    if (s.timer != nullptr) {
        tmr_stop(s.timer);
    }
}

void finish(u32 type);
void preempt(Slot &s) {
    s.state = P25_SLOT_PREEMPTED;
    stop_timer(s);
    if (s.ops.end != nullptr) {
        s.ops.end(1);
    }
}

void on_timer(void *payload) {
    u32 v[2];
    std::memcpy(v, payload, sizeof v);
    if (v[0] >= P25_SLOTS || g.slots[v[0]] == nullptr || g.slots[v[0]]->gen.load() != v[1]) {
        return;  // stopped or restarted after the expiry was posted
    }
    p25app_slot_notify_clients(v[0], 0, P25_CLIENT_NO_ACCESS);
    p25app_slot_end(v[0], 0);
}

void timer_alarm(uintptr_t *arg) {
    const u32 type = static_cast<u32>(*arg);
    if (type >= P25_SLOTS || g.slots[type] == nullptr) {
        return;
    }
    const u32 v[2] = {type, g.slots[type]->gen.load()};
    void *p = msg_alloc_call(TASK_PERS, on_timer, sizeof v);
    std::memcpy(p, v, sizeof v);
    msg_post(TASK_PERS);
}

void on_refused(void *payload);

void ask_access(Slot &s) {
    s.state = P25_SLOT_WAITING;
    if (g.started == 0) {
        p25app_slot_end(s.type, 1);
        return;
    }
    if (s.type == P25_SLOT_GROUP) {
        s.priority = feat_group_call_blocked() != 0 ? 0 : s.record.first;
    }
    if (s.priority == 0) {
        post_slot_call(on_refused, s.type);
    } else {
        dsvc_post_client_request(&s.access, s.priority);
    }
    if (s.timer == nullptr) {
        s.timer = tmr_create_callback_arg_checked(timer_alarm, s.type);
    }
    ++s.gen;
    tmr_start(s.timer, P25_SLOT_ACCESS_MS);
}

// ---- arbiter callbacks (posted to the PERS task)

void on_granted(void *payload) {
    Slot &s = slot(payload_type(payload));
    check_state(s);
    switch (s.state) {
    case P25_SLOT_IDLE:
    case P25_SLOT_ENDING:
    case P25_SLOT_PREEMPTED:
        dsvc_post_client_release(&s.access);
        return;
    default:
        break;
    }
    s.state = P25_SLOT_GRANTED;
    stop_timer(s);
    if (g.callback != nullptr) {
        g.callback(s.type);
    }
    if (s.type != P25_SLOT_GROUP) {
        dsvc_provider_enable(s.provider, s.priority);
        if (s.hook_flag != 0 && s.hook != nullptr) {
            s.hook();
        }
    }
    if (!p25app_slot_notify_clients(s.type, 1, 0) && s.ops.start != nullptr) {
        const P25CallRecord record = s.record;
        s.ops.start(&record);
    }
}

void on_taken_away(void *payload) {
    Slot &s = slot(payload_type(payload));
    check_state(s);
    if (s.state == P25_SLOT_GRANTED || s.state == P25_SLOT_IN_CALL) {
        preempt(s);
    } else if (s.state == P25_SLOT_WAITING) {
        unexpected(s);
    }
}

void on_refused(void *payload) {
    Slot &s = slot(payload_type(payload));
    check_state(s);
    if (s.state == P25_SLOT_WAITING) {
        p25app_slot_end(s.type, 1);
    } else if (s.state == P25_SLOT_GRANTED || s.state == P25_SLOT_IN_CALL) {
        unexpected(s);
    }
}

template <u32 T>
void granted_cb() { post_slot_call(on_granted, T); }
template <u32 T>
void preempt_cb() { post_slot_call(on_taken_away, T); }
template <u32 T>
void wait_cb() {}  // a waiting request stays queued; the access timer bounds it

template <u32 T>
DsvcClient access_client() { return {granted_cb<T>, preempt_cb<T>, wait_cb<T>, T, 0xFF}; }

// ---- finishing

void finish(u32 type) {
    Slot &s = slot(type);
    const u32 old = s.state;
    s.hook_flag = 0;
    s.state = P25_SLOT_IDLE;
    stop_timer(s);
    p25app_slot_notify_clients(type, 0, P25_CLIENT_FINISHED);
    dsvc_post_client_release(&s.access);
    if (type != P25_SLOT_GROUP) {
        dsvc_provider_disable(s.provider);
    }
    if (old == P25_SLOT_GRANTED || old == P25_SLOT_IN_CALL || old == P25_SLOT_ENDING ||
        old == P25_SLOT_PREEMPTED) {
        ui_call_event(1, coffer_offered_kind5() != 0 ? 36 : 5);
        g.last_code = P25_CALL_TYPE_NONE;
        g.last_emergency = 0;
        g.last_identity = 0;
    }
}

// ---- callbacks handed to the call machines

void on_request(u32 type, const P25CallRecord *record) {
    Slot &s = slot(type);
    check_state(s);
    if (s.state == P25_SLOT_IDLE) {
        s.record = *record;
        s.network_initiated = 1;
        ask_access(s);
    } else if (s.state == P25_SLOT_IN_CALL && type == P25_SLOT_GROUP) {
        if (record->first == 0) {
            // A priority of 0 here has no meaning: nothing changes.
            evlog_record(P25APP_EVLOG_SLOT_ZERO_RECORD, SYS_HERE(), type, 0);
            return;
        }
        dsvc_post_client_request(&s.access, record->first);
        if (s.ops.start != nullptr) {
            s.ops.start(record);
        }
    }
}

u32 on_start(u32 type, const P25CallRecord *record) {
    Slot &s = slot(type);
    check_state(s);
    if (s.state == P25_SLOT_IN_CALL) {
        return type;
    }
    if (s.state != P25_SLOT_GRANTED) {
        unexpected(s);
        return 0;
    }
    s.record = *record;
    s.state = P25_SLOT_IN_CALL;
    stop_timer(s);
    if (g.callback != nullptr) {
        g.callback(type);
    }
    if (type == P25_SLOT_PHONE) {
        phone_call_status_report(s.network_initiated);
    }
    u16 network = 0;
    if (feat_get_current_network(&network) != 0 && db_initialised() && db_is_open(1) &&
        cfg_network_system_kind_raw(network) == 3) {
        if (p25app_use_assigned_id()) {
            feat_trunked_state_hook(1);
        }
        if (s.network_initiated == 0) {
            p25rx_set_unaddressed_audio(1);
            if (cp_chanstate_snapshot()->status_flag != 0) {
                feat_post_ui_event(P25APP_UI_EVENT_STATUS_HOLD, 0, 0, 0);
            }
        }
    }
    p25app_status_suppress(1);
    return s.network_initiated != 0 ? 0 : 1;
}

void on_end(u32 type) { finish(type); }

// ---- the provider handler (the arbiter calls it in the PERS task)

void provider(const DsvcServiceRequest *request, u32 context, u32 start) {
    Slot &s = slot(context);
    check_state(s);
    const u32 t = request->service_type;
    if (t >= 3) {
        return;
    }
    if (start != 0) {
        s.clients[t] = *request;
        if (s.state == P25_SLOT_IDLE) {
            const P25CallRecord empty{};
            p25app_slot_request(s.type, &empty, 0);
        } else if (s.state == P25_SLOT_GRANTED || s.state == P25_SLOT_IN_CALL) {
            p25app_slot_notify_clients(s.type, 1, P25_CLIENT_FINISHED);
        }
        return;
    }
    if (s.clients[t].completion != nullptr) {
        const DsvcServiceResult r{P25_CLIENT_ENDED, t};
        const DsvcCompletion cb = s.clients[t].completion;
        s.clients[t] = {};
        cb(&r);
        bool any = false;
        for (const P25SlotClient &c : s.clients) {
            any = any || c.completion != nullptr;
        }
        if (!any && s.state == P25_SLOT_WAITING) {
            finish(s.type);
        }
    } else if (s.ops.client != nullptr) {
        P25SlotClient entry = s.clients[t];
        entry.service_type = t;
        s.ops.client(&entry, 0);
    }
}

// ---- the RFSS status copy

void rfss_store(void *payload) {
    if (g.rfss_registered == 0) {
        return;
    }
    std::memcpy(&g.rfss, payload, sizeof g.rfss);
    g.rfss_stored = 1;
}
void rfss_handler(const SignallingMessage *m) {
    void *p = msg_alloc_call(TASK_PERS, rfss_store, sizeof *m);
    std::memcpy(p, m, sizeof *m);
    msg_post(TASK_PERS);
}

void put_be32(u8 *b, u32 at, u32 v) { be32_put(b + at, v); }

}  // namespace

void p25app_slots_start(P25AppSlotCallback callback) {
    g.callback = callback;
    g.started = 1;
    g.last_code = P25_CALL_TYPE_NONE;
    g.last_emergency = 0;
    g.last_identity = 0;
    if (g.rfss_user == 0) {
        g.rfss_user = sig_alloc_user();
        sig_register_handler(rfss_handler, 0x3A, g.rfss_user);
        sig_enable_user(g.rfss_user);
    }
    g.rfss_registered = 1;
}

void p25app_slots_stop(void) {
    if (g.rfss_user != 0) {
        sig_free_user(g.rfss_user);
        g.rfss_user = 0;
    }
    g.rfss_registered = 0;
    g.rfss_stored = 0;
    g.callback = nullptr;
    g.started = 0;
    g.last_code = P25_CALL_TYPE_NONE;
    p25app_status_cancel();
}

bool p25app_slots_started(void) { return g.started != 0; }

u32 p25app_site_status(void) {
    if (g.rfss_stored == 0) {
        return 0;
    }
    return g.rfss.payload.site.flags[0] != 0 ? 1 : 2;
}

u32 p25app_slot_create(u32 type) {
    if (type >= P25_SLOTS) {
        fatal(P25APP_FATAL_SLOT, type, SYS_HERE());
    }
    if (g.slots[type] == nullptr) {
        Slot *s = static_cast<Slot *>(mem_alloc(sizeof(Slot)));
        if (s == nullptr) {
            fatal(P25APP_FATAL_SLOT, 0xFFFF, SYS_HERE());
        }
        new (s) Slot{};
        s->type = type;
        for (u32 i = 0; i < 3; ++i) {
            s->clients[i].service_type = i;
        }
        s->access = type == 0 ? access_client<0>() : type == 1 ? access_client<1>() : access_client<2>();
        s->provider = dsvc_provider_register(provider, type, DSVC_TYPES_ALL);
        g.slots[type] = s;
    }
    Slot &s = *g.slots[type];
    switch (type) {
    case P25_SLOT_UNIT:
        s.priority = P25_PRIO_UNIT;
        s.ops = {p25app_ucall_set_target, p25app_ucall_end, p25app_ucall_accept, p25app_ucall_client};
        s.hook = p25app_ucall_priority_hook;
        p25app_ucall_init(on_end, on_start, on_request, type);
        break;
    case P25_SLOT_PHONE:
        s.priority = P25_PRIO_PHONE;
        s.ops = {phone_dial, phone_end, phone_answer, phone_connect};
        phone_bind(on_end, on_start, on_request, type);
        break;
    default:
        s.priority = g.group_emergency != 0 ? P25_PRIO_GROUP_EMERGENCY : P25_PRIO_GROUP;
        dsvc_provider_enable(s.provider, s.priority);
        s.ops = {p25app_gcall_start, p25app_gcall_end, nullptr, p25app_gcall_client};
        p25app_gcall_init(on_end, on_start, on_request, type, s.access.slot);
        break;
    }
    return type;
}

void p25app_slot0_set_emergency(u8 flag) {
    Slot &s = slot(P25_SLOT_GROUP);
    g.group_emergency = flag;
    dsvc_provider_enable(s.provider, flag != 0 ? P25_PRIO_GROUP_EMERGENCY : P25_PRIO_GROUP);
}

void p25app_slot_request(u32 type, const P25CallRecord *record, u8 hook_flag) {
    Slot &s = slot(type);
    check_state(s);
    if (s.state != P25_SLOT_IDLE) {
        if (type == P25_SLOT_UNIT) {
            ui_call_event(7, 32);
        } else {
            unexpected(s);
        }
        return;
    }
    s.record = *record;
    s.network_initiated = 0;
    s.hook_flag = hook_flag;
    if (type == P25_SLOT_GROUP) {
        s.record.first = g.group_emergency != 0 ? P25_PRIO_GROUP_EMERGENCY : P25_PRIO_GROUP;
    } else if (type == P25_SLOT_UNIT) {
        const u32 group = p25app_slot_state(P25_SLOT_GROUP);
        if (group != P25_SLOT_IDLE && p25app_gcall_in_hang() != 0) {
            preempt(slot(P25_SLOT_GROUP));
        } else if (group != P25_SLOT_IDLE || p25app_slot_state(P25_SLOT_PHONE) != P25_SLOT_IDLE) {
            ui_call_event(7, 32);
            return;
        }
    }
    ask_access(s);
}

void p25app_slot_end(u32 type, u32 preempt_flag) {
    Slot &s = slot(type);
    check_state(s);
    switch (s.state) {
    case P25_SLOT_WAITING:
        if (s.network_initiated == 0) {
            finish(type);
        } else if (s.ops.end != nullptr) {
            s.ops.end(0);
        }
        break;
    case P25_SLOT_GRANTED:
    case P25_SLOT_IN_CALL:
        if (preempt_flag != 0) {
            preempt(s);
        } else {
            s.state = P25_SLOT_ENDING;
            stop_timer(s);
            if (s.ops.end != nullptr) {
                s.ops.end(0);
            }
        }
        break;
    default:
        break;
    }
}

void p25app_slot_poll(u32 type) {
    post_slot_call(
        [](void *payload) {
            Slot &s = slot(payload_type(payload));
            if (s.ops.poll != nullptr) {
                s.ops.poll();
            }
        },
        type);
}

u32 p25app_slot_state(u32 type) {
    return type < P25_SLOTS && g.slots[type] != nullptr ? g.slots[type]->state : P25_SLOT_IDLE;
}

bool p25app_slot_notify_clients(u32 type, u32 hand_over, u32 code) {
    Slot &s = slot(type);
    bool any = false;
    for (u32 i = 0; i < 3; ++i) {
        P25SlotClient c = s.clients[i];
        if (c.completion == nullptr) {
            continue;
        }
        any = true;
        s.clients[i] = {nullptr, i, 0};
        if (hand_over != 0) {
            if (s.ops.client != nullptr) {
                s.ops.client(&c, 1);
            }
        } else {
            const DsvcServiceResult r{code, c.service_type};
            c.completion(&r);
        }
    }
    return any;
}

void p25app_slot_set_priority_hook(u32 type, void (*hook)(void)) { slot(type).hook = hook; }

void p25app_report_call_type(u32 type, u8 emergency, u32 identity) {
    if (type == g.last_code && identity == g.last_identity && (emergency != 0) == (g.last_emergency != 0)) {
        return;
    }
    g.last_code = type;
    g.last_emergency = emergency;
    g.last_identity = identity;
    u8 *b = static_cast<u8 *>(mem_alloc(P25APP_CALL_TYPE_LEN));
    std::memset(b, 0, P25APP_CALL_TYPE_LEN);
    TaskMessage *m = reinterpret_cast<TaskMessage *>(b);
    *m = TaskMessage{static_cast<u16>(P25APP_CALL_TYPE_LEN), P25APP_MSG_CALL_TYPE, 0x7E};
    put_be32(b, P25APP_CT_OFF_FOUR, 4);
    put_be32(b, P25APP_CT_OFF_EMERGENCY, emergency != 0 ? 2 : 0);
    put_be32(b, P25APP_CT_OFF_CODE, type);
    b[P25APP_CT_OFF_SIX] = 6;
    char text[8];
    std::snprintf(text, sizeof text, "%06X", identity & 0xFFFFFF);
    std::memcpy(b + P25APP_CT_OFF_ID_TEXT, text, 6);
    put_be32(b, P25APP_CT_OFF_ID, identity);
    u16 network = 0;
    (void)feat_get_current_network(&network);
    be16_put(b + P25APP_CT_OFF_NETWORK, network);
    msg_send(TASK_PERS, P25APP_MSG_CALL_TYPE, m);
}

void p25app_slots_reset_for_tests(void) {
    for (Slot *&s : g.slots) {
        if (s != nullptr) {
            if (s->timer != nullptr) {
                tmr_delete(&s->timer);
            }
            mem_free(s);
            s = nullptr;
        }
    }
    if (g.rfss_user != 0) {
        sig_free_user(g.rfss_user);
    }
    g = Shared{};
}
