// callctl/rfctl_tx.cpp
#include "callctl/rfctl_tx.h"

#include <cstring>
#include <initializer_list>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv.h"
#include "callctl/cp_task.h"
#include "callctl/dtmf_tx.h"
#include "callctl/rfctl.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "features/feat_inhibit.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/audio_mode.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/subaud.h"
#include "runtime/hrt.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_get.h"

namespace {

constexpr RfChannelRequest kEmptyRequest{RFCTL_TYPE_NONE, RFCTL_SLOT_NONE, {0, 0, 0}, 0, 0, 0, 0,
                                         0, 0, 0};
constexpr u32 kQueueMax = 4;
constexpr u32 kTakenBits = (1u << 22) - 1;
constexpr MessageId kMsgStatus = 0x1001;
constexpr MessageId kMsgDurationEnded = 0x1003;
constexpr MessageId kMsgStopRequester = 0x1004;
constexpr MessageId kMsgSubaudTail = 0x1006;
constexpr MessageId kMsgSubaudEnd = 0x1007;
constexpr MessageId kMsgClientStop = 0x1008;

enum : u32 { TX_IDLE = 0, TX_STARTING = 1, TX_KEYED = 2, TX_RUNNING = 3, TX_STOPPING = 4,
             TX_STOPPED = 5, TX_RESTART = 6 };
enum : u32 { PHASE_IDLE = 0, PHASE_CHECKING = 1, PHASE_FINISHING = 2, PHASE_WAITING = 3 };
enum : u32 { SUB_IDLE = 0, SUB_PROCESSING = 1, SUB_DRAINING = 2, SUB_QUEUED = 3 };
enum : u32 { NOTE_REFUSED = 0, NOTE_ACCEPTED = 1, NOTE_ENDED = 2, NOTE_STOPPED = 3 };

struct ClientSlot {
    u8 free;
    u8 kind;
    const RfClientOps *ops;
};

struct Requester {
    u32 mode_class;
    u32 type;
    u32 client_slot;
    u32 kind;
    u8 active;
    u8 stop_requested;
    u8 start_pending;
    u8 flag_a;
    u8 flag_b;
    u8 flag_c;
    u16 duration_ms;
    u16 hold_ms;
    Timer *timer;
    MessageId timer_message;  // 0x1003 (duration) or 0x1004 (hold)
};

struct Queued {
    RfChannelRequest request;
    RfTxCompletion completion;
    u32 arg;
};

struct Arbiter {
    ClientSlot clients[RFCTL_CLIENT_SLOTS];
    Requester req[5];  // by kind 1..4
    RfChannelRequest current;
    RfTxCompletion completion;
    u32 arg;
    u32 phase;
    u32 submission;
    u16 queued_mask;
    Queued queue[kQueueMax];
    u32 queued;
    u32 tx_state;
    u32 status;
    u8 stopping_all;
    u32 tail_deadline_us;
    u32 tail_count;
    u8 tail_armed;
    u8 tail_expired;
    u8 power_override;
    u8 token;
    u8 subaud_marker;
    u32 (*start_hook)(void);
    void (*keyed_hook)(void);
    void (*rf_flag_hook)(void);
    RfRefusalHook refusal_hook;
};
Arbiter g{};

u16 mask_of(u32 kind) {
    switch (kind) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 7;
    case 4: return 4;
    default: return 0;
    }
}

u32 take_status(void) {
    const u32 v = g.status;
    g.status &= ~kTakenBits;
    return v;
}

// A notification to the request's client slot; all but "accepted" free the slot.
void notify(u32 which, const RfChannelRequest &request, u32 status) {
    const u32 slot = request.client_slot;
    if (slot >= RFCTL_CLIENT_SLOTS) {
        return;
    }
    ClientSlot &c = g.clients[slot];
    const RfClientOps *ops = c.ops;
    const u32 kind = c.kind;
    if (which != NOTE_ACCEPTED) {
        c = ClientSlot{1, RFCTL_DEFAULT_CLIENT_KIND, nullptr};
    }
    if (ops == nullptr) {
        return;
    }
    auto fn = which == NOTE_REFUSED    ? ops->client_refused
              : which == NOTE_ACCEPTED ? ops->client_accepted
              : which == NOTE_ENDED    ? ops->client_ended
                                       : ops->client_stopped;
    if (fn != nullptr) {
        fn(&request, slot, kind, status);
    }
}

// ---------------------------------------------------------------------------------------------
// The default client table: notices to the PERS task.

void note_word(MessageId id, u32 value, u32 status, u16 length) {
    RfctlWordNote n{};
    n.head = TaskMessage{length, id, MSG_KIND_INLINE};
    n.value = value;
    n.status = status;
    msg_send_copy(TASK_PERS, &n.head);
}
void default_refused(const RfChannelRequest *r, u32, u32 kind, u32 status) {
    if (r->kind == 1) {
        return;
    }
    RfctlRefusedNote n{};
    n.head = TaskMessage{sizeof n, RFCTL_NOTE_REFUSED, MSG_KIND_INLINE};
    n.client_kind = static_cast<u8>(kind);
    n.flag_c = r->flag_c;
    n.status = status;
    msg_send_copy(TASK_PERS, &n.head);
}
void default_accepted(const RfChannelRequest *r, u32, u32 kind, u32) {
    if (r->kind != 1) {
        note_word(RFCTL_NOTE_ACCEPTED, kind, 0, 12);
    }
}
void default_ended(const RfChannelRequest *r, u32, u32 kind, u32) {
    if (r->kind != 1) {
        note_word(RFCTL_NOTE_ENDED, kind, 0, 12);
    }
}
void default_stopped(const RfChannelRequest *, u32, u32 kind, u32) {
    note_word(RFCTL_NOTE_STOPPED, kind, take_status(), 16);
}
const RfClientOps kDefaultOps{default_refused, default_accepted, default_ended, default_stopped};

// ---------------------------------------------------------------------------------------------

bool any_active(void) { return g.req[1].active || g.req[2].active || g.req[4].active; }
bool any_flag_a(void) {
    return (g.req[1].active && g.req[1].flag_a) || (g.req[2].active && g.req[2].flag_a) ||
           (g.req[4].active && g.req[4].flag_a);
}
bool subaud_wanted(void) { return subaud_tx_type() != 0 && cp_chanstate_get()->audio_state != 2; }

RfChannelRequest request_of(const Requester &r) {
    RfChannelRequest q = kEmptyRequest;
    q.type = r.type;
    q.client_slot = static_cast<u8>(r.client_slot);
    q.kind = r.kind;
    q.mode_class = r.mode_class;
    q.duration_ms = r.duration_ms;
    q.hold_ms = r.hold_ms;
    q.flag_a = r.flag_a;
    q.flag_b = r.flag_b;
    q.flag_c = r.flag_c;
    return q;
}

void reset_requester(u32 kind) {
    Requester &r = g.req[kind];
    if (r.timer != nullptr) {
        tmr_stop(r.timer);
    }
    Timer *t = r.timer;
    r = Requester{};
    r.type = RFCTL_TYPE_NONE;
    r.client_slot = RFCTL_DEFAULT_CLIENT_KIND;
    r.kind = kind;
    r.timer = t;
}

void requester_alarm(uintptr_t *arg) {
    const u32 kind = static_cast<u32>(*arg);
    msg_send_byte(TASK_CP, g.req[kind].timer_message, static_cast<u8>(kind));
}

void requester_timer(u32 kind, MessageId id, u32 ms) {
    Requester &r = g.req[kind];
    if (r.timer == nullptr) {
        r.timer = tmr_create_callback_arg(requester_alarm, kind);
    }
    r.timer_message = id;
    tmr_start(r.timer, ms);
}

void process(const RfChannelRequest &request, RfTxCompletion completion, u32 arg);
void run(void);
void stop_requester(u32 kind);
void complete_stop(void);
void stop_all(void);

void drain_run(void *) {
    if (g.submission != SUB_QUEUED) {
        return;
    }
    g.submission = SUB_DRAINING;
    while (g.queued != 0) {
        const Queued q = g.queue[0];
        std::memmove(&g.queue[0], &g.queue[1], (g.queued - 1) * sizeof(Queued));
        --g.queued;
        g.queued_mask = static_cast<u16>(g.queued_mask & ~mask_of(q.request.kind));
        process(q.request, q.completion, q.arg);
        if (g.phase == PHASE_WAITING) {
            g.submission = SUB_QUEUED;
            return;
        }
    }
    g.submission = SUB_IDLE;
}
void post_drain(void) { msg_post_call(TASK_CP, drain_run); }

void place(const RfChannelRequest &q) {
    Requester &r = g.req[q.kind];
    r.mode_class = q.mode_class;
    r.type = q.type;
    r.client_slot = q.client_slot;
    r.kind = q.kind;
    r.flag_a = q.flag_a;
    r.flag_b = q.flag_b;
    r.flag_c = q.flag_c;
    r.duration_ms = q.duration_ms;
    r.hold_ms = q.hold_ms;
    r.active = 1;
    r.start_pending = 1;
    r.stop_requested = 0;
    if (q.kind == 2 && g.req[4].active) {
        audio_update_route_requests(0, 2);
    }
    if (any_flag_a() && g.token != RF_TX_TOKEN_NONE) {
        rf_tx_inhibit_give(&g.token, 0);
    }
}

void keyed_step(void);

void start(void) {
    g.tx_state = TX_STARTING;
    if (g.start_hook != nullptr) {
        (void)g.start_hook();
    }
    if (any_flag_a()) {
        // The network's power rule (fields 0x11524 and 0x13503) comes with the system tables.
        rf_sup_hold_power_on();
        g.power_override = 1;
    } else if (g.power_override != 0) {
        g.power_override = 0;
        rf_sup_hold_power_off();
    }
    if (cp_get_state() == CP_STATE_P25) {
        if (sess_get_active_mode() == 2) {
            keyed_step();
        } else {
            cp_conv_on_channel_applied();
        }
    } else {
        rfctl_request_tx_plain();
    }
}

void kick(void) {
    switch (g.tx_state) {
    case TX_RUNNING: run(); break;
    case TX_STOPPED: g.tx_state = TX_RESTART; break;
    case TX_IDLE: start(); break;
    default: break;
    }
}

// Takes the request in hand off the arbitration, which goes idle. waiting: it was waiting for
// the session's answer.
struct Current {
    RfChannelRequest request;
    RfTxCompletion done;
    bool waiting;
};
Current take_current(void) {
    const Current c{g.current, g.completion, g.phase == PHASE_WAITING};
    g.current = kEmptyRequest;
    g.completion = nullptr;
    g.phase = PHASE_IDLE;
    return c;
}

// Takes entry i out of the queue (its kind's bit in the queued mask is the caller's).
Queued queue_take(u32 i) {
    const Queued q = g.queue[i];
    std::memmove(&g.queue[i], &g.queue[i + 1], (g.queued - i - 1) * sizeof(Queued));
    --g.queued;
    return q;
}

// A request that ends without running: its client hears it accepted, then the note, and its
// completion gets 0.
void end_unrun(const RfChannelRequest &r, RfTxCompletion done, u32 note) {
    notify(NOTE_ACCEPTED, r, 0);
    notify(note, r, 0);
    if (done != nullptr) {
        done(0);
    }
}

void finish(bool admitted) {
    g.phase = PHASE_FINISHING;
    const RfChannelRequest q = g.current;
    if (admitted) {
        if (q.type == 9) {
            sess_timers_clear();
        }
        notify(NOTE_ACCEPTED, q, g.status);
        place(q);
        kick();
    } else {
        const u32 s = take_status();
        notify(NOTE_REFUSED, q, s);
        if (g.refusal_hook != nullptr) {
            g.refusal_hook(&q, s);
        }
    }
    const RfTxCompletion done = take_current().done;
    if (done != nullptr) {
        done(admitted ? 1 : 0);
    }
}

void refuse(u32 bits) {
    g.status |= bits;
    finish(false);
}

bool answer(u32 a) {  // true when the answer decided
    switch (a) {
    case 0: finish(true); return true;
    case 1: refuse(RFCTL_ST_ADMIT_1); return true;
    case 2: refuse(RFCTL_ST_ADMIT_2); return true;
    case 3: refuse(RFCTL_ST_ADMIT_3); return true;
    case 4: refuse(RFCTL_ST_ADMIT_4); return true;
    default: return false;
    }
}

void process(const RfChannelRequest &q, RfTxCompletion completion, u32 arg) {
    if (g.phase != PHASE_IDLE) {
        evlog_record(RFCTL_EVLOG_PHASE, SYS_HERE(), g.phase, 0);
        return;
    }
    g.phase = PHASE_CHECKING;
    g.current = q;
    g.completion = completion;
    g.arg = arg;
    const bool inhibited = feat_inhibit_active();
    if ((q.type <= 7 && (inhibited || cfg_get_suppress_flag_b() != 0)) ||
        (q.type == 10 && inhibited)) {
        refuse(RFCTL_ST_INHIBITED);
        return;
    }
    if (q.kind == 1 || q.kind == 2 || q.kind == 4) {
        if (g.req[q.kind].active && !g.req[q.kind].stop_requested) {
            refuse(RFCTL_ST_BUSY);
            return;
        }
    } else {
        refuse(RFCTL_ST_BUSY);
        return;
    }
    g.status &= ~(RFCTL_ST_NO_POWER | RFCTL_ST_ADMIT_2 | RFCTL_ST_ADMIT_1 | RFCTL_ST_ADMIT_3 |
                  RFCTL_ST_ADMIT_4 | RFCTL_ST_NO_TX_FREQ);
    if (sess_is_established() == 0 || sess_is_in_transition() != 0) {
        refuse(RFCTL_ST_NO_SESSION);
        return;
    }
    if (sess_has_tx_frequency() == 0) {
        refuse(RFCTL_ST_NO_TX_FREQ);
        return;
    }
    if (sess_tx_ready() == 0) {
        refuse(RFCTL_ST_NO_POWER);
        return;
    }
    if ((rf_sup_inhibit_reasons() & 1) != 0) {
        refuse(RFCTL_ST_SUPERVISION);
        return;
    }
    const bool busy = rfctl_tx_keyed() != 0 || g.tx_state == TX_STARTING ||
                      g.tx_state == TX_KEYED || g.tx_state == TX_RUNNING || any_active();
    SessAdmissionFn admission = sess_get_admission_callback();
    if (busy || admission == nullptr) {
        finish(true);
        return;
    }
    const SessAdmissionQuery query{sess_get_tx_context(), q.type, static_cast<u8>(arg),
                                   static_cast<u8>((q.flag_a != 0 || q.type == 9) ? 0 : 1), 0};
    if (!answer(admission(&query))) {
        g.phase = PHASE_WAITING;
    }
}

void enqueue(const RfChannelRequest &q, RfTxCompletion completion, u32 arg) {
    g.submission = SUB_QUEUED;
    const u16 mask = mask_of(q.kind);
    const u16 current = g.phase != PHASE_IDLE ? mask_of(g.current.kind) : 0;
    if ((mask & (current | g.queued_mask)) != 0 || g.queued >= kQueueMax) {
        notify(NOTE_REFUSED, q, RFCTL_ST_BUSY);
        if (completion != nullptr) {
            completion(0);
        }
        return;
    }
    g.queued_mask = static_cast<u16>(g.queued_mask | mask);
    g.queue[g.queued++] = Queued{q, completion, arg};
}

// ---------------------------------------------------------------------------------------------
// Running the requesters.

void tail_expired_run(void *) {
    g.tail_expired = 1;
    if (g.tx_state == TX_RUNNING) {
        run();
    }
}

void tail_expiry(void) {
    bool post = false;
    {
        KSchedGuard lock;
        if (g.tail_count == 0) {
            evlog_record(RFCTL_EVLOG_TAIL_COUNT, SYS_HERE(), 0, 0);
        } else {
            --g.tail_count;
        }
        post = g.tail_count == 0 && g.tail_armed != 0;
    }
    if (post) {
        msg_post_call(TASK_CP, tail_expired_run);
    }
}
void tail_hrt(uintptr_t) { tail_expiry(); }

u32 now_us(void) { return static_cast<u32>(sys_time_us()); }

void duration_expired(u32 kind);

RfVoiceHook g_voice_hook = nullptr;

// The feature actions of requester 2's classes, registered by their features at wiring.
const RfClassActions *g_class_actions[RFCTL_CLASSES] = {};

void class_action(u32 mode_class, void (*RfClassActions::*which)(void)) {
    if (mode_class >= RFCTL_CLASSES) {
        return;
    }
    const RfClassActions *a = g_class_actions[mode_class];
    if (a != nullptr && a->*which != nullptr) {
        (a->*which)();
    }
}

void start_requester(u32 kind) {
    Requester &r = g.req[kind];
    r.start_pending = 0;
    if (kind == 2) {
        if (r.mode_class >= 11 && r.mode_class <= 13) {
            fatal(r.mode_class, 2, SYS_HERE());
        }
        class_action(r.mode_class, &RfClassActions::start);
    }
    const MessageId id = kMsgDurationEnded;
    if (r.duration_ms != 0) {
        requester_timer(kind, id, r.duration_ms);
    } else {
        duration_expired(kind);
    }
}

void run(void) {
    g.tx_state = TX_RUNNING;
    for (u32 kind : {2u, 4u, 1u}) {
        if (g.req[kind].active && g.req[kind].start_pending) {
            start_requester(kind);
        }
    }
    const bool others = g.req[2].active || g.req[4].active;
    if (subaud_wanted() &&
        (!g.req[1].active || g.subaud_marker != 0 || g.req[1].stop_requested != 0) && others) {
        g.subaud_marker = 0;
        subaud_tx_reapply_tone();
        subaud_tx_route_on();
        msg_send_byte(TASK_CP, kMsgSubaudTail, 0);
    } else if (g.req[1].active && !others) {
        g.subaud_marker = 1;
        audio_update_route_requests(0, 2);
        msg_send_byte(TASK_CP, kMsgSubaudEnd, 0);
    }
    if (!any_active()) {
        if (g.tail_expired != 0) {
            if (g.tx_state == TX_RUNNING || g.tx_state == TX_STOPPING) {
                complete_stop();
            }
            return;
        }
        u32 remaining = 0;
        {
            KSchedGuard lock;
            g.tail_armed = 1;
            ++g.tail_count;
            const u32 now = now_us();
            if (g.tail_deadline_us != 0 && static_cast<s32>(g.tail_deadline_us - now) > 0) {
                remaining = g.tail_deadline_us - now;
            }
            g.tail_deadline_us = 0;
        }
        if (remaining >= 1 && remaining <= 8000) {
            if (hrt_schedule(remaining, 0, tail_hrt) != 0) {
                fatal(remaining, 0, SYS_HERE());
            }
        } else {
            tail_expiry();
        }
        return;
    }
    g.tail_expired = 0;
    g.tail_armed = 0;
    if ((rf_sup_inhibit_reasons() & 1) != 0) {
        g.status |= RFCTL_ST_SUPERVISION;
        stop_all();
    }
}

void keyed_step(void) {
    if (g.tx_state != TX_STARTING) {
        return;
    }
    g.tx_state = TX_KEYED;
    if (g.keyed_hook != nullptr) {
        g.keyed_hook();
    }
    if (subaud_wanted()) {
        rfctl_request_subaudible_tail();
    }
    run();
}

}  // namespace

void rfctl_subaud_tx_report(u32 type, u32 value) {
    if (type == 1) {
        rfctl_end_request(11, value);
    } else if (type == 2) {
        rfctl_end_request(12, value);
    }
}

namespace {

void duration_expired(u32 kind) {
    Requester &r = g.req[kind];
    switch (kind) {
    case 1:
        subaud_tx_begin(rfctl_subaud_tx_report);
        return;
    case 2:
        if (r.mode_class == 2) {
            evlog_record(RFCTL_EVLOG_EXPIRY_2, SYS_HERE(), 0, 0);
        } else if (r.mode_class >= 11 && r.mode_class <= 13) {
            fatal(r.mode_class, 2, SYS_HERE());
        }
        class_action(r.mode_class, &RfClassActions::expiry);
        // The tone-digit sequences are heard locally while they sound when their service asks.
        if ((r.mode_class == DTMF_CLASS_B_SEQUENCE && dtmf_b_sidetone_allowed() != 0) ||
            (r.mode_class == DTMF_CLASS_A_SEQUENCE && dtmf_get_profile_flag() != 0)) {
            audio_enter_mode(1);
            audio_mode_mark_pending();
        }
        return;
    case 4:
        if (r.mode_class != 13) {
            fatal(r.mode_class, 4, SYS_HERE());
        }
        if (!g.req[2].active) {
            audio_update_route_requests(1, 2);
        }
        return;
    default:
        return;
    }
}

u32 kind_of_class(u32 mode_class) {
    if ((mode_class >= 1 && mode_class <= 10) || mode_class == 14 || mode_class == 15) {
        return 2;
    }
    if (mode_class == 11 || mode_class == 12) {
        return 1;
    }
    return mode_class == 13 ? 4 : 0;
}

void stop_requester(u32 kind) {
    Requester &r = g.req[kind];
    if (r.mode_class == 0) {
        return;  // class 0 ends nothing
    }
    if (kind == 1 && r.mode_class != 11 && r.mode_class != 12) {
        fatal(r.mode_class, 1, SYS_HERE());
    }
    if (kind == 4 && r.mode_class != 13) {
        fatal(r.mode_class, 4, SYS_HERE());
    }
    if (kind == 2 && kind_of_class(r.mode_class) != 2) {
        fatal(r.mode_class, 2, SYS_HERE());
    }
    if (kind == 2) {
        class_action(r.mode_class, &RfClassActions::stop);
    }
    {
        KSchedGuard lock;
        const u32 deadline = now_us() + rfctl_tail_us(r.mode_class);
        if (g.tail_deadline_us == 0 || static_cast<s32>(g.tail_deadline_us - deadline) < 0) {
            g.tail_deadline_us = deadline;
        }
    }
    if (kind == 1) {
        subaud_tx_route_off();
    }
    const RfChannelRequest q = request_of(r);
    reset_requester(kind);
    if (kind == 2 && g.req[4].active) {
        audio_update_route_requests(1, 2);
    }
    switch (g.tx_state) {
    case TX_RUNNING: run(); break;
    case TX_RESTART: g.tx_state = TX_STOPPED; break;
    case TX_STARTING: complete_stop(); break;
    default: break;
    }
    if (g.stopping_all == 0) {
        notify(NOTE_ENDED, q, 0);
    }
    if (kind == 2) {
        audio_leave_mode();
    }
}

void cancel_queue(u32 which) {
    while (g.queued != 0) {
        const Queued q = queue_take(0);
        end_unrun(q.request, q.completion, which);
    }
    g.queued_mask = 0;
    if (g.submission == SUB_QUEUED) {
        g.submission = SUB_IDLE;
    }
}

void cancel_all(u32 which) {
    cancel_queue(which);
    if (g.phase != PHASE_IDLE) {
        const Current c = take_current();
        notify(NOTE_ACCEPTED, c.request, 0);
        notify(which, c.request, 0);
        if (c.waiting && sess_get_cancel_callback() != nullptr) {
            sess_get_cancel_callback()();
        }
        if (c.done != nullptr) {
            c.done(0);
        }
    }
}

void stop_all(void) {
    g.tx_state = TX_STOPPING;
    g.stopping_all = 1;
    cancel_queue(NOTE_STOPPED);
    for (u32 kind : {2u, 4u, 1u}) {
        Requester &r = g.req[kind];
        if (r.active) {
            if (r.timer != nullptr) {
                tmr_stop(r.timer);
            }
            notify(NOTE_STOPPED, request_of(r), take_status());
            stop_requester(kind);
        }
    }
    complete_stop();
}

void tx_ended(void) {
    if (g.tx_state == TX_STOPPED) {
        g.tx_state = TX_IDLE;
        g.subaud_marker = 0;
    } else if (g.tx_state == TX_RESTART) {
        start();
    }
}

void complete_stop(void) {
    g.tx_state = TX_STOPPED;
    g.stopping_all = 0;
    g.tail_armed = 0;
    g.tail_expired = 0;
    if (cp_get_state() == CP_STATE_P25) {
        if (sess_get_active_mode() == 2) {
            tx_ended();
        } else {
            cp_conv_post_rf_released();
            if (rfctl_tx_keyed() == 0) {
                tx_ended();
                msg_send_byte(TASK_PERS, RFCTL_NOTE_TX_ENDED, 0);
            }
        }
    } else {
        audio_update_route_requests(1, 2);
        rfctl_end_tx();
    }
}

void stop_if_running(void) {
    if (g.tx_state == TX_STARTING || g.tx_state == TX_KEYED || g.tx_state == TX_RUNNING) {
        stop_all();
    }
}

void admission_answer_run(void *payload) {
    u32 a;
    std::memcpy(&a, payload, sizeof a);
    if (g.phase != PHASE_WAITING) {
        return;
    }
    if (a == 5) {
        g.status |= RFCTL_ST_ADMIT_5;
        finish(true);
    } else if (!answer(a)) {
        evlog_record(RFCTL_EVLOG_ANSWER, SYS_HERE(), a, 0);
        return;
    }
    post_drain();
}

void inhibit_token_run(void *payload) {
    u32 op;
    std::memcpy(&op, payload, sizeof op);
    if (op == 0) {
        rf_tx_inhibit_give(&g.token, 0);
    } else if (op == 1 && g.token == RF_TX_TOKEN_NONE) {
        rf_tx_inhibit_take(&g.token);
    }
}

void tone_signal_run(void *) {
    const u32 slot = rfctl_register_default_client(&kDefaultOps);
    RfChannelRequest q = kEmptyRequest;
    q.type = 4;
    q.client_slot = static_cast<u8>(slot);
    q.kind = 2;
    q.mode_class = 7;
    // The tone signalling configuration's duration and the console's reply come with the tone
    // signalling feature.
    rfctl_submit_request(q, nullptr, 0);
}

// The client slot registered under a client kind; RFCTL_CLIENT_SLOTS when none.
u32 slot_of_kind(u32 kind) {
    for (u32 i = 0; i < RFCTL_CLIENT_SLOTS; ++i) {
        if (g.clients[i].free == 0 && g.clients[i].kind == kind) {
            return i;
        }
    }
    return RFCTL_CLIENT_SLOTS;
}

void client_stop(u32 slot, u32 group) {
    if (slot >= RFCTL_CLIENT_SLOTS || rfctl_cancel_client(slot) != 0) {
        return;
    }
    if (group == 2) {
        const u32 c = g.req[2].mode_class;
        if (kind_of_class(c) != 2) {
            fatal(c, 2, SYS_HERE());
        }
        rfctl_end_request(c, 1);
    } else if (group == 4 && g.req[4].active) {
        rfctl_end_request(13, 0);
    }
}

u32 u32_at(const TaskMessage *m, u32 offset) {
    u32 v = 0;
    if (m->length >= offset + 4) {
        std::memcpy(&v, reinterpret_cast<const u8 *>(m) + offset, sizeof v);
    }
    return v;
}
u8 u8_at(const TaskMessage *m, u32 offset) {
    return m->length > offset ? reinterpret_cast<const u8 *>(m)[offset] : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

const RfClientOps *rfctl_default_client_ops(void) { return &kDefaultOps; }

u32 rfctl_register_client(u32 client_kind, const RfClientOps *ops) {
    for (u32 i = 0; i < RFCTL_CLIENT_SLOTS; ++i) {
        if (g.clients[i].free != 0) {
            g.clients[i] = ClientSlot{0, static_cast<u8>(client_kind), ops};
            return i;
        }
    }
    fatal(client_kind, RFCTL_CLIENT_SLOTS, SYS_HERE());
}

u32 rfctl_register_default_client(const RfClientOps *ops) {
    return rfctl_register_client(RFCTL_DEFAULT_CLIENT_KIND, ops);
}

void rfctl_submit_request(const RfChannelRequest &request, RfTxCompletion completion, u32 arg) {
    switch (g.submission) {
    case SUB_PROCESSING:
    case SUB_DRAINING:
        // A submission from inside the processing: refused, so its client slot is freed.
        evlog_record(RFCTL_EVLOG_SUBMIT_NESTED, SYS_HERE(), request.type, request.client_slot);
        notify(NOTE_REFUSED, request, RFCTL_ST_BUSY);
        if (completion != nullptr) {
            completion(0);
        }
        return;
    case SUB_IDLE:
        g.submission = SUB_PROCESSING;
        if (g.phase == PHASE_WAITING) {
            enqueue(request, completion, arg);
        } else {
            process(request, completion, arg);
            g.submission = SUB_IDLE;
        }
        return;
    default:
        enqueue(request, completion, arg);
        return;
    }
}

void rfctl_refuse_request(u32 client_slot, u32 type, u32 kind, u32 mode_class, u8 flag_a,
                          u8 flag_c, u32 status) {
    RfChannelRequest q = kEmptyRequest;
    q.type = type;
    q.client_slot = static_cast<u8>(client_slot);
    q.kind = kind;
    q.mode_class = mode_class;
    q.flag_a = flag_a;
    q.flag_c = flag_c;
    notify(NOTE_REFUSED, q, status);
    if (g.refusal_hook != nullptr) {
        g.refusal_hook(&q, status);
    }
}

void rfctl_set_refusal_hook(RfRefusalHook hook) { g.refusal_hook = hook; }

void rfctl_post_admission_answer(u32 answer_value) {
    void *p = msg_alloc_call(TASK_CP, admission_answer_run, sizeof answer_value);
    std::memcpy(p, &answer_value, sizeof answer_value);
    msg_post(TASK_CP);
}

void rfctl_end_request(u32 mode_class, u32 now) {
    const u32 kind = kind_of_class(mode_class);
    if (kind == 0) {
        return;
    }
    if (kind == 2) {
        audio_leave_mode();
    } else if (kind == 1) {
        g.subaud_marker = 0;
    }
    Requester &r = g.req[kind];
    if (!r.active) {
        return;
    }
    if (r.start_pending) {
        const RfChannelRequest q = request_of(r);
        reset_requester(kind);
        notify(NOTE_ENDED, q, 0);
        if (!any_active() && g.tx_state == TX_STARTING) {
            complete_stop();
        }
        return;
    }
    r.stop_requested = 1;
    if (now != 0 || r.hold_ms == 0) {
        if (r.timer != nullptr) {
            tmr_stop(r.timer);
        }
        stop_requester(kind);
    } else {
        requester_timer(kind, kMsgStopRequester, r.hold_ms);
    }
}

u32 rfctl_cancel_client(u32 slot) {
    for (u32 i = 0; i < g.queued; ++i) {
        if (g.queue[i].request.client_slot == slot) {
            const Queued q = queue_take(i);
            g.queued_mask = static_cast<u16>(g.queued_mask & ~mask_of(q.request.kind));
            end_unrun(q.request, q.completion, NOTE_ENDED);
            return 1;
        }
    }
    if (g.phase != PHASE_IDLE && g.current.client_slot == slot) {
        const Current c = take_current();
        end_unrun(c.request, c.done, NOTE_ENDED);
        if (c.waiting && sess_get_cancel_callback() != nullptr) {
            sess_get_cancel_callback()();
        }
        post_drain();
        return 1;
    }
    return 0;
}

void rfctl_set_start_hook(u32 (*hook)(void)) { g.start_hook = hook; }

void rfctl_set_class_actions(u32 mode_class, const RfClassActions *actions) {
    if (mode_class < RFCTL_CLASSES) {
        g_class_actions[mode_class] = actions;
    }
}
void rfctl_set_keyed_hook(void (*hook)(void)) { g.keyed_hook = hook; }
void rfctl_set_rf_flag_hook(void (*hook)(void)) { g.rf_flag_hook = hook; }

void rfctl_post_inhibit_token(u32 op) {
    void *p = msg_alloc_call(TASK_CP, inhibit_token_run, sizeof op);
    std::memcpy(p, &op, sizeof op);
    msg_post(TASK_CP);
}

u8 rfctl_requester4_active(void) { return g.req[4].active; }

void rfctl_request_subaudible_tail(void) {
    const u32 slot = rfctl_register_default_client(nullptr);
    RfChannelRequest q = kEmptyRequest;
    q.type = 13;
    q.client_slot = static_cast<u8>(slot);
    q.kind = 1;
    const u32 t = subaud_tx_type();
    if (t == 1 || t == 2) {
        q.mode_class = t == 1 ? 11 : 12;
    } else {
        evlog_record(RFCTL_EVLOG_NOTIFY_KIND, SYS_HERE(), t, 11);
        q.mode_class = 11;
    }
    q.hold_ms = subaud_tail_time_ms();
    rfctl_submit_request(q, nullptr, 0);
}

void rfctl_request_tone_signal(void) { msg_post_call(TASK_CP, tone_signal_run); }

void rfctl_request_burst(u16 duration_ms, u16 hold_ms, u32 type, u8 client_slot,
                         RfTxCompletion completion, u8 flag_a) {
    RfChannelRequest q = kEmptyRequest;
    q.type = type;
    q.client_slot = client_slot;
    q.kind = 2;
    q.mode_class = 1;
    q.duration_ms = duration_ms;
    q.hold_ms = hold_ms;
    q.flag_a = flag_a;
    rfctl_submit_request(q, completion, 0);
}

u8 rfctl_mode_is_busy(u32) {
    return (rfctl_tx_keyed() != 0 || g.tx_state != TX_IDLE || any_active()) ? 1 : 0;
}

void rfctl_mode_tx_abort(void) {
    cancel_all(NOTE_ENDED);
    if (rfctl_mode_is_busy(0) == 0) {
        msg_send_byte(TASK_PERS, RFCTL_NOTE_TX_ENDED, 0);
        msg_send_byte(TASK_PERS, RFCTL_NOTE_ABORT_NONE, 0);
        return;
    }
    for (u32 kind : {2u, 4u, 1u}) {
        if (g.req[kind].active) {
            stop_requester(kind);
        }
    }
}

void rfctl_mode_notify_rf(u32 is_active, u32 kind, u32 value) {
    switch (kind) {
    case 1:
        if (value == 0) {
            audio_stop_word_clear(AUDIO_STOP_RX_UNLOCK);
        } else if (is_active != 0) {
            audio_stop_word_set(AUDIO_STOP_RX_UNLOCK);
        }
        return;
    case 0:
    case 2: {
        const u32 bit = kind == 2 ? RFCTL_ST_TX_UNLOCKED : RFCTL_ST_SUPERVISION;
        if (value == 0) {
            g.status &= ~bit;
            return;
        }
        g.status |= bit;
        if (is_active != 0) {
            stop_if_running();
        }
        if (kind == 0 && g.rf_flag_hook != nullptr) {
            g.rf_flag_hook();
        }
        return;
    }
    default:
        evlog_record(RFCTL_EVLOG_NOTIFY_KIND, SYS_HERE(), kind, value);
        return;
    }
}

void rfctl_conv_tx_stop(const SessTxRecord *record) {
    const u32 kind = sess_tx_client_kind(*record);
    if (kind == RFCTL_DEFAULT_CLIENT_KIND) {
        evlog_record(RFCTL_EVLOG_CLIENT_KIND, SYS_HERE(), 0, 0);
    }
    client_stop(slot_of_kind(kind), sess_tx_class_group(*record));
}

void rfctl_tx_cancel_all_stopped(void) { cancel_all(NOTE_STOPPED); }

void rfctl_tx_stop_if_running(void) { stop_if_running(); }

void rfctl_tx_reset(void) {
    for (u32 kind = 1; kind <= 4; ++kind) {
        reset_requester(kind);
    }
    for (ClientSlot &c : g.clients) {
        c = ClientSlot{1, RFCTL_DEFAULT_CLIENT_KIND, nullptr};
    }
    g.status = 0;
    g.stopping_all = 0;
    g.token = RF_TX_TOKEN_NONE;
    g.current = kEmptyRequest;
    // The audio layer's hook that posts DSP command 89 comes with the audio leases.
}

void rfctl_tx_on_keyed(void) { keyed_step(); }

u32 rfctl_tx_handle_message(TaskMessage *message) {
    switch (message->id) {
    case kMsgStatus: {
        const u32 v = u32_at(message, 8);
        if (v == 0) {
            g.status &= ~0xFu;
            return 1;
        }
        g.status |= v == 1 ? u32{RFCTL_ST_SUPERVISION} : v == 2 ? u32{RFCTL_ST_CP_2} : 0u;
        if (g.tx_state == TX_STARTING || g.tx_state == TX_RUNNING) {
            stop_all();
        }
        return 1;
    }
    case kMsgDurationEnded: {
        const u8 kind = u8_at(message, 8);
        if (kind >= 1 && kind <= 4) {
            duration_expired(kind);
        }
        return 1;
    }
    case kMsgStopRequester: {
        const u8 kind = u8_at(message, 8);
        if (kind >= 1 && kind <= 4 && g.req[kind].active) {
            stop_requester(kind);
        }
        return 1;
    }
    case RFCTL_MSG_TX_ENDED:
        tx_ended();
        return 1;
    case kMsgSubaudTail:
        rfctl_request_subaudible_tail();
        return 1;
    case kMsgSubaudEnd:
        subaud_tx_end();
        return 1;
    case kMsgClientStop: {
        const u32 word = u32_at(message, 12);
        client_stop(word >> 24, (word >> 18) & 0xF);
        return 1;
    }
    default:
        return 0;
    }
}

void rfctl_tx_voice_request(const TaskMessage *message) {
    const u32 word = u32_at(message, 12);
    RfChannelRequest q = kEmptyRequest;
    q.type = u32_at(message, 8);
    q.client_slot = static_cast<u8>(rfctl_register_client(word >> 24, &kDefaultOps));
    q.kind = 4;
    q.mode_class = 13;
    q.flag_a = static_cast<u8>((word >> 22) & 1);
    q.flag_c = static_cast<u8>((word >> 23) & 1);
    rfctl_submit_request(q, nullptr, 0);
    // The channel's signalling class may add its own transmission (the MDC-1200 PTT
    // identification on class-4 channels).
    if (g_voice_hook != nullptr) {
        g_voice_hook(q);
    }
}

void rfctl_set_voice_hook(RfVoiceHook hook) { g_voice_hook = hook; }

u32 rfctl_tail_us(u32 mode_class) {
    if (mode_class == 13) {
        return 1500;
    }
    if (mode_class == 1 || mode_class == 2) {
        return 2000;
    }
    if (mode_class == 15) {
        return 0;
    }
    return 8000;
}

RfctlTxView rfctl_tx_view_for_tests(void) {
    return {g.tx_state,
            g.submission,
            g.phase,
            g.status,
            {0, g.req[1].active, g.req[2].active, g.req[3].active, g.req[4].active},
            g.queued,
            g.tail_count,
            g.tail_deadline_us};
}

void rfctl_tx_reset_for_tests(void) {
    g = Arbiter{};
    rfctl_tx_reset();
}
