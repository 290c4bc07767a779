// features/feat_opreg.cpp
#include "features/feat_opreg.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_time.h"
#include "features/feat_uimsg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

// Event lines (aux1, aux2).
enum : s32 {
    EVLOG_NOT_HEAP_BUILT = 871,    // a request not built on the heap (kind, slot)
    EVLOG_SEND_DECIDING = 882,     // a request while access is being decided: refused (state, slot)
    EVLOG_SEND_BAD_STATE = 886,    // a request in a state above 3: freed (state, slot)
    EVLOG_END_BAD_STATE = 846,     // an access completion in a state above 3 (state, 0)
    EVLOG_WAIT_END_STATE = 903,    // the end of a wait from a state above 3 (state, 0)
    EVLOG_CLEAR_STATE = 919,       // a channel clear in a state above 3 (state, 0)
    EVLOG_NO_SLOT = 11431,         // a sixth concurrent request: refused (owner, 0)
    EVLOG_WAITING_FULL = 11432,    // a sixth waiting message: refused (slot, id)
    EVLOG_BAD_SLOT = 11433,        // a registry call for a slot that is not active (slot, caller)
};

constexpr u32 kNone = FEAT_OPREG_NONE;

struct Slot {
    u32 owner;
    const CpOpOps *ops;
    u32 header[2];   // the request's bytes 8 to 15: value, word
    Timer *timer;    // the answer timer; null: none
    u8 next;         // in the active or the free list
    u8 active;
    u16 generation;  // advanced when the timer goes, so a stale expiry is ignored
};

struct Waiting {
    u8 used;
    u8 slot;
    TaskMessage *message;
};

struct Registry {
    Slot slots[FEAT_OPREG_SLOTS];
    u8 active_head;
    u8 free_head;
    const OpRegCallbacks *callbacks;
    u32 access_state;
    Waiting waiting[FEAT_OPREG_WAITING_MAX];
    u32 waiting_count;
    u8 head_sub;          // the registered control-head requester's sub-address; 0 none
    u8 head_last;         // the last relayed value
};
Registry g{};
OpRegServiceOps g_ops{};

bool valid_slot(u32 slot) { return slot < FEAT_OPREG_SLOTS; }
bool active(u32 slot) { return valid_slot(slot) && g.slots[slot].active != 0; }

u32 call_u32(u32 (*fn)(void)) { return fn != nullptr ? fn() : 0; }
void call_void(void (*fn)(void)) {
    if (fn != nullptr) {
        fn();
    }
}

void delete_timer(Slot &s) {
    if (s.timer != nullptr) {
        tmr_delete(&s.timer);
    }
    ++s.generation;
}

// The answer timer's expiry runs in the alarm's context: the check is the PERS task's.
struct TimeoutCall {
    u8 slot;
    u16 generation;
};
void timeout_in_pers(void *payload) {
    TimeoutCall c;
    std::memcpy(&c, payload, sizeof c);
    if (!valid_slot(c.slot)) {
        return;
    }
    const Slot &s = g.slots[c.slot];
    if (s.timer == nullptr || s.generation != c.generation) {
        return;  // answered, freed or restarted since
    }
    u32 n_active = 0;
    for (u8 i = g.active_head; i != kNone; i = g.slots[i].next) {
        ++n_active;
    }
    // Call control went silent on an operation of ours: a broken invariant of our own.
    const u32 code = (g.access_state << 24) | (u32{c.slot} << 16) |
                     (((s.header[1] >> 18) & 0xF) << 8) | (g.waiting_count & 0xFF);
    const u32 aux = (call_u32(g_ops.network_type) << 24) | (n_active << 16) |
                    (call_u32(g_ops.cp_event_pending) & 0xFFFF);
    fatal(code, aux, __builtin_return_address(0));
}
void timeout_alarm(uintptr_t *arg) {
    void *payload = msg_alloc_call(TASK_PERS, timeout_in_pers, sizeof(TimeoutCall));
    const TimeoutCall c{static_cast<u8>(*arg & 0xFF), static_cast<u16>(*arg >> 8)};
    std::memcpy(payload, &c, sizeof c);
    msg_post(TASK_PERS);
}

// Starts the slot's answer timer; a running one is left running.
void start_timer(u32 slot) {
    Slot &s = g.slots[slot];
    if (s.timer != nullptr && tmr_is_running(s.timer) != 0) {
        return;
    }
    if (s.timer == nullptr) {
        ++s.generation;
        s.timer = tmr_create_callback_arg(timeout_alarm, (uintptr_t{s.generation} << 8) | slot);
    }
    tmr_start(s.timer, FEAT_OPREG_ANSWER_MS);
}

// The refusal of a request the registry cannot carry: the owner hears it as call control's
// refusal (the failure notice to the PERS task, handled as 0x0C0A), and the slot is freed then.
void post_failure_notice(u32 slot) {
    OpRegFailureNotice n{};
    n.head = TaskMessage{sizeof n, FEAT_OPREG_MSG_FAILURE, MSG_KIND_INLINE};
    n.slot = static_cast<u8>(slot);
    n.result = FEAT_OPREG_REFUSED;
    msg_send_copy(TASK_PERS, &n.head);
}

void pending_add(u32 slot, TaskMessage *message) {
    for (Waiting &w : g.waiting) {
        if (w.used == 0) {
            w = {1, static_cast<u8>(slot), message};
            ++g.waiting_count;
            return;
        }
    }
    evlog_record(EVLOG_WAITING_FULL, __builtin_return_address(0), slot, message->id);
    mem_free(message);
    post_failure_notice(slot);
}

void free_waiting(void) {
    for (Waiting &w : g.waiting) {
        if (w.used != 0) {
            mem_free(w.message);
        }
        w = {};
    }
    g.waiting_count = 0;
}

// The end of a wait: back to state 0 with nothing waiting.
void end_wait(void) {
    if (g.access_state > FEAT_OPREG_ACCESS_REFUSED) {
        evlog_record(EVLOG_WAIT_END_STATE, __builtin_return_address(0), g.access_state, 0);
    }
    free_waiting();
    g.access_state = FEAT_OPREG_ACCESS_NONE;
}


// The slot a word notice (0x0C0B, 0x0C09, 0x0C08, 0x0C0E) names; kNone when above 4.
u32 word_note_slot(const TaskMessage *m) {
    const u32 slot = msg_field_u32(m, 8);
    return slot < FEAT_OPREG_SLOTS ? slot : kNone;
}
// The slot an answer names when it has an active operation; kNone otherwise (ignored).
u32 answered_slot(u32 slot) {
    if (!valid_slot(slot)) {
        return kNone;
    }
    if (!active(slot)) {
        evlog_record(EVLOG_BAD_SLOT, __builtin_return_address(0), slot, 0);
        return kNone;
    }
    return slot;
}

}  // namespace

void feat_opreg_set_service_ops(const OpRegServiceOps *ops) {
    g_ops = ops != nullptr ? *ops : OpRegServiceOps{};
}

void feat_opreg_init(const OpRegCallbacks *callbacks) {
    for (Slot &s : g.slots) {
        if (s.timer != nullptr) {
            tmr_delete(&s.timer);
        }
    }
    free_waiting();
    g = Registry{};
    g.callbacks = callbacks;
    for (u8 i = 0; i < FEAT_OPREG_SLOTS; ++i) {
        g.slots[i].next = static_cast<u8>(i + 1);
    }
    g.active_head = kNone;
    g.free_head = 0;
}

u32 feat_opreg_alloc(u32 owner, const CpOpOps *ops) {
    const u8 slot = g.free_head;
    if (slot == kNone) {
        evlog_record(EVLOG_NO_SLOT, __builtin_return_address(0), owner, 0);
        return kNone;
    }
    Slot &s = g.slots[slot];
    g.free_head = s.next;
    s.next = g.active_head;
    g.active_head = slot;
    s.owner = owner;
    s.ops = ops;
    s.header[0] = 0;
    s.header[1] = 0;
    s.active = 1;
    delete_timer(s);
    return slot;
}

void feat_opreg_take_over(u32 slot, u32 owner, const CpOpOps *ops) {
    if (!active(slot)) {
        evlog_record(EVLOG_BAD_SLOT, __builtin_return_address(0), slot, 2);
        return;
    }
    g.slots[slot].owner = owner;
    g.slots[slot].ops = ops;
}

void feat_opreg_set_value(u32 slot, u32 value, u32 word) {
    if (!active(slot)) {
        evlog_record(EVLOG_BAD_SLOT, __builtin_return_address(0), slot, 1);
        return;
    }
    g.slots[slot].header[0] = value;
    g.slots[slot].header[1] = word;
}

u32 feat_opreg_busy(void) { return g.active_head != kNone ? 1 : 0; }

void feat_opreg_send(u32 slot, TaskMessage *message) {
    if (message == nullptr) {
        return;
    }
    if (!active(slot)) {
        evlog_record(EVLOG_BAD_SLOT, __builtin_return_address(0), slot, 2);
        mem_free(message);
        return;
    }
    if (message->kind != MSG_KIND_BUILT) {
        evlog_record(EVLOG_NOT_HEAP_BUILT, __builtin_return_address(0), message->kind, slot);
    }
    const u32 state = g.access_state;
    if (state == FEAT_OPREG_ACCESS_GRANTED || state == FEAT_OPREG_ACCESS_REFUSED) {
        // The wait is being decided: this request would be neither sent nor failed with the
        // others, and its owner would wait for an answer that never comes.
        evlog_record(EVLOG_SEND_DECIDING, __builtin_return_address(0), state, slot);
        mem_free(message);
        post_failure_notice(slot);
        return;
    }
    if (state > FEAT_OPREG_ACCESS_REFUSED) {
        evlog_record(EVLOG_SEND_BAD_STATE, __builtin_return_address(0), state, slot);
        mem_free(message);
        return;
    }
    g.access_state = FEAT_OPREG_ACCESS_WAITING;
    start_timer(slot);
    const u32 answer =
        g.callbacks != nullptr ? call_u32(g.callbacks->access_question) : 0;
    if (answer == 0) {
        msg_send(TASK_CP, message->id, message);
        return;
    }
    pending_add(slot, message);
    if (answer != 1) {
        feat_opreg_data_access_result();
    }
}

void feat_opreg_release(u32 slot) {
    if (!active(slot)) {
        evlog_record(EVLOG_BAD_SLOT, __builtin_return_address(0), slot, 3);
        return;
    }
    start_timer(slot);
    alignas(8) u8 m[16] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, FEAT_OPREG_MSG_RELEASE, MSG_KIND_INLINE};
    std::memcpy(m + 8, g.slots[slot].header, 8);
    msg_send_copy(TASK_CP, head);
}

void feat_opreg_clear_channel(void) {
    if (g.access_state > FEAT_OPREG_ACCESS_REFUSED) {
        evlog_record(EVLOG_CLEAR_STATE, __builtin_return_address(0), g.access_state, 0);
    }
    g.access_state = FEAT_OPREG_ACCESS_NONE;
    free_waiting();
    msg_send_byte(TASK_CP, FEAT_OPREG_MSG_CLEAR, 0);
}

void feat_opreg_free(u32 a) {
    if (!valid_slot(a)) {
        return;
    }
    if (g.active_head == a) {
        g.active_head = g.slots[a].next;
        if (g.active_head == kNone) {
            call_void(g_ops.registry_idle_a);
            call_void(g_ops.registry_idle_b);
            feat_emerg_end_feed(2);  // the emergency end sequence waits for an idle registry
        }
    } else {
        u8 prev = g.active_head;
        while (prev != kNone && g.slots[prev].next != a) {
            prev = g.slots[prev].next;
        }
        if (prev == kNone) {
            return;  // not on the active list
        }
        g.slots[prev].next = g.slots[a].next;
    }
    Slot &s = g.slots[a];
    s.active = 0;
    s.ops = nullptr;
    s.next = g.free_head;
    g.free_head = static_cast<u8>(a);
    delete_timer(s);
    if (g.active_head == kNone && g.callbacks != nullptr &&
        call_u32(g.callbacks->idle_test) == 0) {
        call_void(g.callbacks->idle_action);
    }
}

void feat_opreg_idle_notice(void) {
    if (g.active_head == kNone && g.callbacks != nullptr) {
        call_void(g.callbacks->idle_notice);
    }
}

void feat_opreg_on_0c0b(const TaskMessage *message) {
    const u32 slot = answered_slot(word_note_slot(message));
    if (slot == kNone) {
        return;
    }
    Slot &s = g.slots[slot];
    delete_timer(s);
    if (s.ops != nullptr && s.ops->on_accepted != nullptr) {
        s.ops->on_accepted(slot, s.owner);
    }
}

void feat_opreg_on_0c0a(const TaskMessage *message) {
    const u32 slot = answered_slot(msg_field_u8(message, 8));
    if (slot == kNone) {
        return;
    }
    u32 result = msg_field_u32(message, 12);
    const Slot &s = g.slots[slot];
    if (s.ops != nullptr && s.ops->on_refused != nullptr) {
        s.ops->on_refused(slot, s.owner, &result);
    }
    if (msg_field_u8(message, 9) != 0 && (result & FEAT_OPREG_RESULT_AGAIN) != 0) {
        return;  // the operation may be answered again
    }
    feat_opreg_free(slot);
}

void feat_opreg_on_0c09(const TaskMessage *message) {
    const u32 slot = answered_slot(word_note_slot(message));
    if (slot == kNone) {
        return;
    }
    const Slot &s = g.slots[slot];
    if (s.ops != nullptr && s.ops->on_ended != nullptr) {
        s.ops->on_ended(slot, s.owner);
    }
    feat_opreg_free(slot);
}

void feat_opreg_on_0c08(const TaskMessage *message) {
    const u32 slot = answered_slot(word_note_slot(message));
    if (slot == kNone) {
        return;
    }
    u32 result = msg_field_u32(message, 12);
    const Slot &s = g.slots[slot];
    if (s.ops != nullptr && s.ops->on_stopped != nullptr) {
        s.ops->on_stopped(slot, s.owner, &result);
    }
    feat_opreg_free(slot);
}

void feat_opreg_on_0c0e(const TaskMessage *message) {
    const u32 slot = answered_slot(word_note_slot(message));
    if (slot == kNone) {
        return;
    }
    const Slot &s = g.slots[slot];
    if (s.ops != nullptr && s.ops->on_failed != nullptr) {
        s.ops->on_failed(slot, s.owner);
    }
    feat_opreg_free(slot);
}

void feat_opreg_access_granted(void) {
    if (g.access_state != FEAT_OPREG_ACCESS_WAITING) {
        if (g.access_state > FEAT_OPREG_ACCESS_REFUSED) {
            evlog_record(EVLOG_END_BAD_STATE, __builtin_return_address(0), g.access_state, 0);
        }
        return;
    }
    g.access_state = FEAT_OPREG_ACCESS_GRANTED;
    for (Waiting &w : g.waiting) {
        if (w.used != 0) {
            TaskMessage *m = w.message;
            w = {};
            --g.waiting_count;
            msg_send(TASK_CP, m->id, m);
        }
    }
    end_wait();
}

void feat_opreg_data_access_result(void) {
    if (g.access_state != FEAT_OPREG_ACCESS_WAITING) {
        if (g.access_state > FEAT_OPREG_ACCESS_REFUSED) {
            evlog_record(EVLOG_END_BAD_STATE, __builtin_return_address(0), g.access_state, 0);
        }
        return;
    }
    g.access_state = FEAT_OPREG_ACCESS_REFUSED;
    for (const Waiting &w : g.waiting) {
        if (w.used != 0) {
            post_failure_notice(w.slot);
        }
    }
    end_wait();
}

// ---------------------------------------------------------------------------------------------
// The control-head relay.

void feat_head_register(const TaskMessage *message) {
    g.head_sub = msg_field_u8(message, 9);
    uimsg_send_1cc0_to(msg_field_u8(message, 8), g.head_sub, 0, 1);
}

void feat_head_request(const TaskMessage *message) {
    const u8 node = msg_field_u8(message, 8);
    const u8 sub = msg_field_u8(message, 9);
    const u8 value = msg_field_u8(message, 17);
    if (g.head_sub == 0 || sub != g.head_sub) {
        uimsg_send_1cc0_to(node, sub, value, 3);
        return;
    }
    cp_send_1832(value, msg_field_u8(message, 16) == board_local_platform() ? 255 : 223, 0);
    uimsg_send_1cc0_to(node, sub, value, 0);
    g.head_last = value;
}

void feat_head_unregister(const TaskMessage *) { g.head_sub = 0; }

u16 feat_cfg_13b01_of(u32 index) {
    if (!db_is_open(1)) {
        fatal(0, index, __builtin_return_address(0));
    }
    const u32 record = db_read_field(nullptr, 0x1190B, static_cast<u16>(index), 0, 16, false, false);
    return static_cast<u16>(db_read_field(nullptr, 0x13B01, static_cast<u16>(record), 0, 16, false,
                                          false));
}

u32 feat_opreg_access_state(void) { return g.access_state; }
u32 feat_opreg_waiting_count(void) { return g.waiting_count; }
u32 feat_opreg_active_head(void) { return g.active_head; }
u32 feat_opreg_next_of(u32 slot) { return valid_slot(slot) ? g.slots[slot].next : kNone; }
u8 feat_head_registered_sub(void) { return g.head_sub; }
