// callctl/sess.cpp
#include "callctl/sess.h"

#include <algorithm>
#include <cstring>

#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kEventNone = 10;
constexpr u8 X = 12;  // an impossible step
// Next state by state and event (0 claim, 1 RF done, 2 release, 3 started, 4 active,
// 5 inactive, 6 owner released, 7 stopped, 8 prepared).
constexpr u8 kNext[10][9] = {
    {1, X, X, X, X, X, X, X, X},  // 0 Idle
    {X, 2, 9, X, X, X, X, X, X},  // 1 Requesting
    {X, X, X, 3, X, X, X, X, X},  // 2 Starting
    {X, X, X, X, 4, X, X, X, X},  // 3 Activating
    {5, X, X, X, X, X, X, X, X},  // 4 Established
    {X, X, X, X, X, 6, X, X, X},  // 5 Deactivating
    {X, X, X, X, X, X, 7, X, X},  // 6 Releasing owner
    {X, X, X, X, X, X, X, 8, X},  // 7 Stopping
    {X, X, 9, X, X, X, X, X, 1},  // 8 Preparing
    {X, 0, X, X, X, X, X, X, X},  // 9 Releasing channel
};

constexpr u32 kCapField = 0x012203;  // database 1, record 34, field 3: the user function's cap

struct Session {
    RfRxChannel *rx_handle;
    RfTxChannel *tx_handle;
    u32 kind;
    const SessionClientOps *claimant;
    ChannelRequest *claimant_request;
    const SessionClientOps *owner;
    ChannelRequest *owner_request;
    u32 protocol_mode;
    u16 channel_number;
    RfRxParams rx;
    RfTxParams tx;
    u32 requested_level;
    u32 type;
    u32 tx_context;
    SessAdmissionFn admission;
    SessCancelFn cancel;
    u32 state;
    u32 previous;
    u8 initialised;
    u32 event;
    // For tests.
    u32 setup_requests;
    u32 last_rf_class;
};
Session g{};

struct LevelCap {
    u16 cap;
    u8 active;
    u8 override_active;
    u32 override_level;
};
LevelCap g_cap{SESS_CAP_DEFAULT, 0, 0, 0};

struct TxTimers {
    u16 tot_s;
    u16 reminder_s;
    u16 penalty_s;
    u8 tot_enable;
    u8 muted;
    u8 reminder_requested;
    u8 transmitting;
    Timer *tot;
    Timer *prealert;
    Timer *penalty;
    Timer *reminder;
};
TxTimers g_tmr{0, 0, 0, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

struct Lock {
    u32 rx;
    u32 tx;
    u32 combined;
};
Lock g_lock{4, 4, 1};

// ---------------------------------------------------------------------------------------------
// Mappings of the request type.

u32 mode_of_type(u32 type) {
    switch (type) {
    case 0: case 1: case 2: case 3: case 5:
        return type;
    default:
        evlog_record(SESS_EVLOG_TYPE, SYS_HERE(), type, 0);
        return 0;
    }
}

u32 class_of_type(u32 type) {
    switch (type) {
    case 2:
        return 2;
    case 3:
        return 1;
    case 0: case 1: case 5:
        return 0;
    default:
        evlog_record(SESS_EVLOG_TYPE, SYS_HERE(), type, 0);
        return 0;
    }
}

void clear_rx_block(void) { g.rx = RfRxParams{0, 0, SESS_RX_SUB_INDEX, 0, 0, {0, 0}}; }

// ---------------------------------------------------------------------------------------------
// Posting into the CP task.

void step(u32 event);

void step_payload(void *payload) {
    u32 event;
    std::memcpy(&event, payload, sizeof event);
    step(event);
}

void post_event(u32 event) {
    void *p = msg_alloc_call(TASK_CP, step_payload, sizeof event);
    std::memcpy(p, &event, sizeof event);
    msg_post(TASK_CP);
}

void post_rf_done(const RfSetupResult *) { post_event(1); }  // IO_HI
void post_active(void) { post_event(4); }
void post_inactive(void) { post_event(5); }
void post_prepared(void *) { post_event(8); }
void release_done(void) { step(6); }

void post_setup(u32 rf_class) {
    const ChannelSetupRequest req{g.rx_handle, g.rx, g.tx_handle, g.tx, rf_class, post_rf_done};
    ++g.setup_requests;
    g.last_rf_class = rf_class;
    rf_post_power_mode_ex(&req);
}

// ---------------------------------------------------------------------------------------------
// Entry actions.

void enter_idle(void) {
    if (g.kind == SESS_RELEASE) {
        if (g.owner != nullptr && g.owner->claim_ended != nullptr && g.owner_request != nullptr) {
            g.owner->claim_ended(g.owner_request);
        }
        if (g.claimant_request != nullptr && g.claimant != nullptr) {
            if (g.claimant->claim_done != nullptr) {
                g.claimant->claim_done(g.claimant_request);
            }
            if (g.claimant->claim_ended != nullptr) {
                g.claimant->claim_ended(g.claimant_request);
            }
        }
    }
    g.claimant = nullptr;
    g.claimant_request = nullptr;
    g.owner = nullptr;
    g.owner_request = nullptr;
}

void enter_requesting(void) {
    if (g.claimant == nullptr || g.claimant->get_request == nullptr) {
        fatal(g.state, 1, SYS_HERE());
    }
    ChannelRequest *req = g.claimant->get_request();
    g.claimant_request = req;
    switch (g.kind) {
    case SESS_RELEASE:
        step(2);
        return;
    case SESS_CLAIM: {
        if (req == nullptr) {
            fatal(g.state, 0, SYS_HERE());
        }
        g.type = req->type;
        g.protocol_mode = mode_of_type(req->type);
        g.channel_number = req->channel_number;
        g.rx = RfRxParams{req->rx_frequency, req->channel_mode, SESS_RX_SUB_INDEX, req->rx_option1,
                          req->rx_option2, {0, 0}};
        if (req->tx_present != 0) {
            sess_timers_load(req);
            g.requested_level = req->tx_level;
            g.tx = RfTxParams{req->tx_frequency, req->channel_mode, sess_capped_level(req->tx_level)};
            g.tx_context = req->tx_context;
            g.admission = req->admission;
            g.cancel = req->cancel;
        }
        post_setup(class_of_type(req->type));
        return;
    }
    case SESS_HANDOVER: {
        if (req == nullptr || g.owner_request == nullptr) {
            fatal(g.state, 2, SYS_HERE());
        }
        const u32 new_type = req->type;
        const u32 old_class = class_of_type(g.type);
        const u32 new_class = class_of_type(new_type);
        g.type = new_type;
        g.protocol_mode = mode_of_type(new_type);
        *req = *g.owner_request;
        req->type = new_type;
        if (old_class == new_class) {
            step(1);
        } else {
            post_setup(new_class);
        }
        return;
    }
    default:
        fatal(g.state, 12, SYS_HERE());
    }
}

void enter_starting(void) {
    const u32 result = sess_modes_start(g.protocol_mode);
    if (result == 0) {
        step(3);
        return;
    }
    if (g.protocol_mode == SESS_TYPE_FREE) {
        // No mode is registered under the free type: the channel is set up and held without a
        // protocol mode (a transmission start is refused while it is held).
        evlog_record(SESS_EVLOG_FREE_TYPE, SYS_HERE(), 0, 0);
        step(3);
        return;
    }
    evlog_record(SESS_EVLOG_START, SYS_HERE(), g.protocol_mode, result);
    fatal(g.state, 10, SYS_HERE());
}

ChannelRequest *activating_request(void) {
    return g.kind == SESS_HANDOVER ? g.owner_request : g.claimant_request;
}

void enter_activating(void) {
    ChannelRequest *req = activating_request();
    if (req == nullptr) {
        fatal(g.state, 3, SYS_HERE());
    }
    if (g.claimant != nullptr && g.claimant->about_to_activate != nullptr) {
        g.claimant->about_to_activate(req);
    }
    if (sess_modes_activate(g.protocol_mode, req, post_active) != 1) {
        evlog_record(SESS_EVLOG_FREE_TYPE, SYS_HERE(), g.protocol_mode, 0);
        post_event(4);
    }
}

void enter_established(void) {
    if (g.claimant_request == nullptr) {
        fatal(g.state, 4, SYS_HERE());
    }
    if (g.kind == SESS_HANDOVER) {
        if (g.claimant != nullptr && g.claimant->claim_done != nullptr) {
            g.claimant->claim_done(g.claimant_request);
        }
        if (g.claimant != nullptr && g.claimant->claim_ended != nullptr) {
            g.claimant->claim_ended(g.claimant_request);
        }
        g.claimant = nullptr;
        g.claimant_request = nullptr;
        return;
    }
    if (g.owner != nullptr && g.owner->claim_ended != nullptr && g.owner_request != nullptr) {
        g.owner->claim_ended(g.owner_request);
    }
    g.owner = g.claimant;
    g.owner_request = g.claimant_request;
    g.claimant = nullptr;
    g.claimant_request = nullptr;
    if (g.owner != nullptr && g.owner->claim_done != nullptr) {
        g.owner->claim_done(g.owner_request);
    }
    rf_post_rx_lock_force();
}

void enter_deactivating(void) {
    g.protocol_mode = sess_get_active_mode();
    const u32 result = sess_modes_deactivate(post_inactive);
    if (result != 1) {
        evlog_record(SESS_EVLOG_DEACTIVATE, SYS_HERE(), result, 0);
        post_event(5);
    }
}

void enter_releasing_owner(void) {
    if (g.kind != SESS_HANDOVER && g.owner != nullptr && g.owner->release_request != nullptr &&
        g.owner_request != nullptr) {
        if (g.owner->release_request(g.owner_request, release_done) == 0) {
            return;  // release_done follows
        }
    }
    step(6);
}

void enter_stopping(void) {
    if (g.protocol_mode == SESS_MODE_NONE) {
        step(7);  // no mode was active (a channel held under the free type)
        return;
    }
    const u32 result = sess_modes_stop(g.protocol_mode);
    if (result == 0) {
        step(7);
        return;
    }
    evlog_record(SESS_EVLOG_STOP, SYS_HERE(), g.protocol_mode, result);
    fatal(g.state, 11, SYS_HERE());
}

void enter_preparing(void) {
    if (g.kind == SESS_RELEASE) {
        step(2);
        return;
    }
    u8 answer;
    if (g.claimant != nullptr && g.claimant->defer_query != nullptr) {
        answer = g.claimant->defer_query(g.kind != SESS_HANDOVER ? 1 : 0);
    } else {
        answer = g.kind == SESS_CLAIM ? 1 : 0;
    }
    if (answer == 0) {
        post_event(8);
    } else {
        task_run_when_idle(post_prepared, nullptr);
    }
}

void enter_releasing_channel(void) {
    clear_rx_block();
    g.tx = RfTxParams{0, 0, 0};
    g.requested_level = 0;
    g.type = SESS_TYPE_NONE;
    g.protocol_mode = SESS_MODE_NONE;
    g.tx_context = 0;
    g.admission = nullptr;
    g.cancel = nullptr;
    post_setup(0);
}

void enter(u32 state) {
    switch (state) {
    case SESS_IDLE: enter_idle(); break;
    case SESS_REQUESTING: enter_requesting(); break;
    case SESS_STARTING: enter_starting(); break;
    case SESS_ACTIVATING: enter_activating(); break;
    case SESS_ESTABLISHED: enter_established(); break;
    case SESS_DEACTIVATING: enter_deactivating(); break;
    case SESS_RELEASING_OWNER: enter_releasing_owner(); break;
    case SESS_STOPPING: enter_stopping(); break;
    case SESS_PREPARING: enter_preparing(); break;
    case SESS_RELEASING_CHANNEL: enter_releasing_channel(); break;
    default: fatal(state, 0, SYS_HERE());
    }
}

void step(u32 event) {
    if (g.initialised == 0) {
        return;
    }
    if (event > 8 || g.state > 9) {
        fatal(g.state, event, SYS_HERE());
    }
    g.event = event;
    const u8 next = kNext[g.state][event];
    if (next == X) {
        fatal(g.state, event, SYS_HERE());
    }
    g.previous = g.state;
    g.state = next;
    enter(next);
    g.event = kEventNone;
}

// ---------------------------------------------------------------------------------------------
// Level cap and timers.

void apply_level(u32 level) { rf_post_io_request(g.tx_handle, nullptr, level); }

void send_penalty(u32 value) {
    alignas(8) u8 m[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, SESS_NOTE_PENALTY, MSG_KIND_INLINE};
    std::memcpy(m + 8, &value, sizeof value);
    msg_send_copy(TASK_PERS, head);
}

void prealert_expired(void *) {
    if (g_tmr.muted == 0) {
        msg_send_byte(TASK_PERS, SESS_NOTE_TOT_PREALERT, 0);
    }
}
void tot_expired(void *) {
    if (g_tmr.muted == 0) {
        msg_send_byte(TASK_PERS, SESS_NOTE_TOT_EXPIRED, 0);
    }
    if (g_tmr.penalty_s != 0) {
        send_penalty(0);
        tmr_start(g_tmr.penalty, g_tmr.penalty_s * 1000u);
    }
}
void penalty_expired(void *) { send_penalty(1); }
void reminder_expired(void *) { msg_send_byte(TASK_PERS, SESS_NOTE_REMINDER, 0); }

// Each timer's expiry posts its handler to the CP task.
void prealert_alarm(void) { msg_post_call(TASK_CP, prealert_expired); }
void tot_alarm(void) { msg_post_call(TASK_CP, tot_expired); }
void penalty_alarm(void) { msg_post_call(TASK_CP, penalty_expired); }
void reminder_alarm(void) { msg_post_call(TASK_CP, reminder_expired); }

// ---------------------------------------------------------------------------------------------
// Lock fan-out.

struct LockReport {
    u32 kind;  // 1 receive, 2 transmit
    u32 value;
};

void lock_changed(void *payload) {
    LockReport r;
    std::memcpy(&r, payload, sizeof r);
    if (r.value > 1) {
        return;
    }
    (r.kind == 1 ? g_lock.rx : g_lock.tx) = r.value;
    const u32 combined = (g_lock.rx != 1 && g_lock.tx != 1) ? 1 : 0;
    sess_modes_notify(r.kind, r.value == 1 ? 1 : 0);
    if (combined != g_lock.combined) {
        g_lock.combined = combined;
        alignas(8) u8 m[8] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        *head = TaskMessage{sizeof m, combined != 0 ? SESS_MSG_LOCK_REGAINED : SESS_MSG_LOCK_LOST,
                            MSG_KIND_INLINE};
        msg_send_copy(TASK_CP, head);
    }
}

void post_lock(u32 kind, const u32 *code) {
    const LockReport r{kind, code != nullptr ? *code : RF_LOCK_FULL};
    void *p = msg_alloc_call(TASK_CP, lock_changed, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_CP);
}

void supervision_flags(void *payload) {
    u32 flags;
    std::memcpy(&flags, payload, sizeof flags);
    sess_modes_notify(0, flags & 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void sess_init(void) {
    clear_rx_block();
    g.tx = RfTxParams{0, 0, 0};
    g.requested_level = 0;
    g.type = SESS_TYPE_NONE;
    g.tx_context = 0;
    g.admission = nullptr;
    g.cancel = nullptr;
    if (g.rx_handle == nullptr) {
        g.rx_handle = rf_rxchan_create(&g.rx);
        if (g.rx_handle == nullptr) {
            evlog_record(SESS_EVLOG_RX_HANDLE, SYS_HERE(), 0, 0);
        }
    }
    if (g.tx_handle == nullptr) {
        g.tx_handle = rf_chan_alloc(&g.tx);
        if (g.tx_handle == nullptr) {
            evlog_record(SESS_EVLOG_TX_HANDLE, SYS_HERE(), 0, 0);
        }
    }
    if (g.initialised == 0) {
        g.initialised = 1;
        g.state = SESS_IDLE;
        g.previous = SESS_IDLE;
        g.protocol_mode = SESS_MODE_NONE;
        g.event = kEventNone;
        enter_idle();
    }
    rf_post_rx_lock_subscribe(sess_lock_rx_changed);
    rf_post_tx_lock_subscribe(sess_lock_tx_changed);
}

u32 sess_claim(u32 kind, const SessionClientOps *ops) {
    if (g.initialised == 0 || (g.state != SESS_IDLE && g.state != SESS_ESTABLISHED)) {
        return SESS_IN_TRANSITION;
    }
    if (g.state == SESS_IDLE && (kind == SESS_RELEASE || kind == SESS_HANDOVER)) {
        return SESS_NOT_ESTABLISHED;
    }
    if (sess_mode_is_busy() != 0) {
        return SESS_MODE_BUSY;
    }
    if (g.claimant_request != nullptr || g.claimant != nullptr) {
        evlog_record(SESS_EVLOG_REPLACED, SYS_HERE(), kind, 0);
    }
    g.claimant = ops;
    g.claimant_request = nullptr;
    g.kind = kind;
    step(0);
    return SESS_OK;
}

u32 sess_is_in_transition(void) {
    return (g.initialised == 0 || (g.state != SESS_IDLE && g.state != SESS_ESTABLISHED)) ? 1 : 0;
}
u32 sess_is_established(void) { return g.initialised != 0 && g.state == SESS_ESTABLISHED ? 1 : 0; }
u32 sess_is_idle(void) { return g.initialised != 0 && g.state == SESS_IDLE ? 1 : 0; }

u32 sess_get_rx_frequency(void) { return g.rx.frequency; }
u32 sess_get_tx_frequency(void) { return g.tx.frequency; }
u32 sess_get_channel_mode(void) { return g.rx.type; }
u32 sess_get_tx_level(void) { return g.requested_level; }
void sess_select_mpu(void) {}
u32 sess_get_request_type(void) { return g.type; }
u16 sess_get_channel_number(void) { return g.channel_number; }
u32 sess_get_tx_context(void) { return g.tx_context; }
SessAdmissionFn sess_get_admission_callback(void) { return g.admission; }
SessCancelFn sess_get_cancel_callback(void) { return g.cancel; }
RfRxChannel *sess_get_rx_handle(void) { return g.rx_handle; }
RfTxChannel *sess_get_tx_handle(void) { return g.tx_handle; }
u32 sess_has_tx_frequency(void) { return g.tx.frequency != 0 ? 1 : 0; }

void sess_set_rx_frequency(u32 hz) {
    g.rx.frequency = hz;
    const u32 flags = (g.rx.harmonic != 0 ? RF_RXCHAN_FLAG_HARMONIC : 0) |
                      (g.rx.bit16 != 0 ? RF_RXCHAN_FLAG_BIT16 : 0);
    rf_rxchan_configure(g.rx_handle, nullptr, hz, g.rx.type, g.rx.sub_index, flags);
}

void sess_set_tx_frequency(u32 hz) {
    g.tx.frequency = hz;
    rf_chan_configure(g.tx_handle, nullptr, hz, g.tx.mode_index, sess_capped_level(g.tx.power_level));
}

namespace {
struct ModeChange {
    u32 mode;
    u32 frequency;
};
void mode_change_run(void *payload) {
    ModeChange c;
    std::memcpy(&c, payload, sizeof c);
    rf_rxchan_set_type(c.mode, c.frequency);
    rf_chan_set_mode_index(c.mode);
    rf_send_profile_word(c.mode);
}
}  // namespace

void sess_set_channel_mode(u32 mode, u32 frequency) {
    g.rx.type = mode;
    g.tx.mode_index = mode;
    const ModeChange c{mode, frequency};
    void *p = msg_alloc_call(TASK_IO_HI, mode_change_run, sizeof c);
    std::memcpy(p, &c, sizeof c);
    msg_post(TASK_IO_HI);
}

u32 sess_set_tx_level(u32 level) {
    if (level > 6) {
        return 1;
    }
    g.requested_level = level;
    g.tx.power_level = level;
    apply_level(sess_capped_level(level));
    return 0;
}

u32 sess_set_rx_option1(u32 on) {
    const u32 done = rf_chan_set_harmonic(on);
    if (done != 0) {
        g.rx.harmonic = static_cast<u8>(on != 0);
    }
    return done;
}

u32 sess_set_rx_option2(u32 on) {
    const u32 done = rf_chan_set_bit16(on);
    if (done != 0) {
        g.rx.bit16 = static_cast<u8>(on != 0);
    }
    return done;
}

void sess_post_rf_power_normal(void) { rf_post_power_mode(0, nullptr, nullptr, nullptr); }

u32 sess_tx_ready(void) { return rf_chan_get_power_level(g.tx_handle); }

// ---------------------------------------------------------------------------------------------
// Level cap.

namespace {
void level_cap_run(void *) {
    if (!db_is_open(1)) {
        fatal(kCapField, 0, SYS_HERE());
    }
    g_cap.cap = static_cast<u16>(db_read_field(nullptr, kCapField, 0, 0, 16, false, false));
    if (g.requested_level > g_cap.cap) {
        apply_level(g_cap.cap);
    }
    g_cap.active = 1;
}
void level_uncap_run(void *) {
    apply_level(g.requested_level);
    g_cap.active = 0;
}
}  // namespace

void sess_post_level_cap(void) { msg_post_call(TASK_CP, level_cap_run); }
void sess_post_level_uncap(void) { msg_post_call(TASK_CP, level_uncap_run); }

u32 sess_capped_level(u32 level) {
    if (g_cap.active != 0) {
        return std::min<u32>(g_cap.cap, level);
    }
    return g_cap.override_active != 0 ? g_cap.override_level : level;
}

void sess_level_override(u32 level) {
    g_cap.active = 0;
    msg_send_byte(TASK_PERS, SESS_NOTE_LEVEL_CAP, 1);
    g_cap.override_active = 1;
    g_cap.override_level = level;
}

void sess_level_request(const TaskMessage *message) {
    u32 level = 0;
    u8 flag = 0;
    if (message->length >= 13) {
        std::memcpy(&level, reinterpret_cast<const u8 *>(message) + 8, sizeof level);
        flag = reinterpret_cast<const u8 *>(message)[12];
    }
    u32 applied = g.requested_level;
    if (flag != 0) {
        applied = std::min(g.requested_level, level);
        sess_level_override(applied);
    } else {
        g_cap.override_active = 0;
    }
    if (level == 7) {
        g_cap.active = 0;
        msg_send_byte(TASK_PERS, SESS_NOTE_LEVEL_CAP, 1);
    }
    apply_level(applied);
}

void sess_level_restore(u32 level) {
    if (g_cap.active != 0) {
        g_cap.active = 0;
        msg_send_byte(TASK_PERS, SESS_NOTE_LEVEL_CAP, 0);
    }
    apply_level(std::max(g.requested_level, level));
}

void sess_level_override_clear(void) { g_cap.override_active = 0; }

// ---------------------------------------------------------------------------------------------
// Transmission timers.

void sess_timers_init(void) {
    if (g_tmr.tot == nullptr) {
        g_tmr.tot = tmr_create_callback(tot_alarm);
        g_tmr.prealert = tmr_create_callback(prealert_alarm);
        g_tmr.penalty = tmr_create_callback(penalty_alarm);
        g_tmr.reminder = tmr_create_callback(reminder_alarm);
    }
    g_tmr.tot_enable = 1;
    g_tmr.muted = 0;
    g_tmr.tot_s = 0;
    g_tmr.reminder_s = 0;
    g_tmr.penalty_s = 0;
}

void sess_timers_load(const ChannelRequest *request) {
    g_tmr.tot_enable = request->tot_enable;
    g_tmr.tot_s = request->tot_period_s;
    g_tmr.reminder_s = request->reminder_period_s;
    g_tmr.penalty_s = request->penalty_period_s;
}

void sess_timers_clear(void) {
    g_tmr.tot_enable = 0;
    g_tmr.tot_s = 0;
    g_tmr.reminder_s = 0;
    g_tmr.penalty_s = 0;
}

void sess_tot_start(void) {
    if (g_tmr.tot_s == 0 || g_tmr.tot == nullptr) {
        return;
    }
    tmr_start(g_tmr.tot, g_tmr.tot_s * 1000u);
    if (g_tmr.tot_s > 10) {
        tmr_start(g_tmr.prealert, (g_tmr.tot_s - 10u) * 1000u);
    }
}

void sess_tot_stop(void) {
    if (g_tmr.tot != nullptr) {
        tmr_stop(g_tmr.tot);
        tmr_stop(g_tmr.prealert);
    }
}

u32 sess_tot_is_running(void) {
    return g_tmr.tot != nullptr && tmr_is_valid(g_tmr.tot) != 0 && tmr_is_running(g_tmr.tot) != 0
               ? 1
               : 0;
}

u32 sess_tot_enabled(void) { return g_tmr.tot_enable != 0 && g_tmr.muted == 0 ? 1 : 0; }

void sess_reminder_control(u32 action) {
    const u8 was_transmitting = g_tmr.transmitting;
    const u8 was_requested = g_tmr.reminder_requested;
    switch (action) {
    case 0: g_tmr.reminder_requested = 1; break;
    case 1: g_tmr.reminder_requested = 0; break;
    case 2: g_tmr.transmitting = 1; break;
    case 3: g_tmr.transmitting = 0; break;
    default: return;
    }
    if (g_tmr.reminder == nullptr) {
        return;
    }
    if (action == 1 || action == 2) {
        tmr_stop(g_tmr.reminder);
        return;
    }
    const bool start = (action == 0 && was_transmitting == 0) || (action == 3 && was_requested != 0);
    if (start && g_tmr.reminder_s != 0 && tmr_is_running(g_tmr.reminder) == 0) {
        tmr_start_periodic(g_tmr.reminder, g_tmr.reminder_s * 1000u);
    }
}

namespace {
void mute_run(void *) { g_tmr.muted = 1; }
void unmute_run(void *) { g_tmr.muted = 0; }
}  // namespace
void sess_post_tot_mute(void) { msg_post_call(TASK_CP, mute_run); }
void sess_post_tot_unmute(void) { msg_post_call(TASK_CP, unmute_run); }

// ---------------------------------------------------------------------------------------------
// Lock fan-out.

void sess_lock_rx_changed(const u32 *code) { post_lock(1, code); }
void sess_lock_tx_changed(const u32 *code) { post_lock(2, code); }

void sess_post_supervision_flags(u32 flags) {
    void *p = msg_alloc_call(TASK_CP, supervision_flags, sizeof flags);
    std::memcpy(p, &flags, sizeof flags);
    msg_post(TASK_CP);
}

// ---------------------------------------------------------------------------------------------

SessView sess_view_for_tests(void) {
    return {g.state,         g.kind,    g.protocol_mode, g.setup_requests, g.last_rf_class,
            g.owner_request, g_lock.rx, g_lock.tx,       g_lock.combined};
}

void sess_reset_for_tests(void) {
    g = Session{};
    g.protocol_mode = SESS_MODE_NONE;
    g.event = kEventNone;
    g_cap = LevelCap{SESS_CAP_DEFAULT, 0, 0, 0};
    g_tmr = TxTimers{0, 0, 0, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
    g_lock = Lock{4, 4, 1};
}
