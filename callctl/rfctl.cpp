// callctl/rfctl.cpp
#include "callctl/rfctl.h"

#include <cstring>

#include "callctl/chan_record.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_task.h"
#include "callctl/feat_rxgate.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/audio_mode.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_txchan.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kEventNone = 10;
constexpr u8 R = 13;  // ignored with an event record
constexpr u8 I = 12;  // ignored silently
// Next state by state (0..10) and event (0..6, 8 at index 7).
constexpr u8 kNext[11][8] = {
    {R, 5, R, R, 8, I, 2, R},  // 0 Receiving, squelch open
    {R, R, 6, R, 6, R, I, R},  // 1 Transmitting
    {I, 5, R, R, 8, 0, I, R},  // 2 Receiving
    {R, R, R, R, R, R, I, R},  // 3 (no such state)
    {R, 5, R, R, 8, I, I, R},  // 4 Receiver off
    {1, R, 6, R, R, R, I, R},  // 5 Transmit start
    {7, R, R, R, R, R, I, R},  // 6 Transmit stop
    {R, R, R, 2, R, R, I, R},  // 7 Transmit ended
    {2, R, R, R, I, I, I, R},  // 8 Receive start
    {4, R, R, R, R, R, I, R},  // 9 Start-up
    {R, R, R, R, R, R, I, 9},  // 10 Initial
};
constexpr u32 kCapField = 0x012203;
constexpr MessageId kMsgLock0803 = 0x0803;
constexpr MessageId kMsgLock0804 = 0x0804;

struct Machine {
    u32 state;
    u32 previous;
    u8 initialised;
    u32 event;
    u8 keyed;
    u8 prepare;
    u8 tx_pending;
    u8 start_notice_sent;
    RfModeCallback pending_tx_completion;
    Timer *guard;
    u32 guard_remaining_ms;
    const RfStateOps *table;
    const RfStateOps *(*provider)(void);
    void (*tx_ready)(u32 keyed);
};
const RfStateOps kSilent{};
Machine g{RFCTL_INITIAL, RFCTL_INITIAL, 0, kEventNone, 0, 0, 0, 0, nullptr, nullptr, 0, &kSilent,
          nullptr, nullptr};

struct Proxy {
    const SessionClientOps *pending;
    ChannelRequest *pending_request;
    const SessionClientOps *established;
    ChannelRequest *established_request;
};
Proxy g_proxy{};
ChannelRequest *g_mode_request;  // mode 0's active request
const RfStateOps *g_observer;

struct Rssi {
    u8 sampling;
    s16 average;
    u32 time_ms;
    Timer *timer;
};
Rssi g_rssi{0, 0, 0, nullptr};

struct Diag {
    u32 last_value;
    u32 last_activity;
    u32 value_time_ms;
    u32 activity_time_ms;
};
Diag g_diag{};

void step(u32 event);

void send_plain(u32 task, MessageId id) {
    alignas(8) u8 m[8] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, id, MSG_KIND_INLINE};
    msg_send_copy(task, head);
}

u32 notify(u32 (*op)(u32), u32 value) { return op != nullptr ? op(value) : value; }

void audio_stop(void) { audio_stop_word_set(AUDIO_STOP_RFCTL); }

void guard_start(void) {
    g.guard_remaining_ms = 0;
    if (g.guard != nullptr) {
        tmr_start(g.guard, RFCTL_GUARD_MS);
    }
}

void apply_provider(void) {
    if (g.provider != nullptr) {
        const RfStateOps *(*provider)(void) = g.provider;
        g.provider = nullptr;
        const RfStateOps *table = provider();
        g.table = table != nullptr ? table : &kSilent;
    }
}

// ---------------------------------------------------------------------------------------------
// RF completions: they run in IO_HI and post the result to the CP task.

struct RfResult {
    u32 code;
    u32 status;
};

void rx_result(u32 code, u32 status) {
    if ((code == RF_RX_DONE_IDLE || code == RF_RX_DONE_ON) && status == 0) {
        audio_stop_word_clear(AUDIO_STOP_RFCTL);
    } else if (code == RF_RX_INVALID) {
        if (status != 7) {
            evlog_record(RFCTL_EVLOG_RX_RESULT, SYS_HERE(), code, status);
        }
    } else if (status != 0 || code == 8 || code == 10) {
        evlog_record(RFCTL_EVLOG_RX_RESULT, SYS_HERE(), code, status);
    }
    send_plain(TASK_CP, RFCTL_MSG_RF_DONE);
}

void tx_result(u32 code, u32 status) {
    if (((code == 0 || code == 5) && status == 0) || code == 3) {
        audio_stop_word_clear(AUDIO_STOP_RFCTL);
    } else if (code == 2) {
        rfctl_tx_stop_if_running();  // the transmitter was taken away
        step(RFCTL_EV_TX_END);
        return;
    } else if (code == 9) {
        if (status != 10) {
            evlog_record(RFCTL_EVLOG_TX_RESULT, SYS_HERE(), code, status);
        }
    } else if (status != 0 || code == 8 || code == 10) {
        evlog_record(RFCTL_EVLOG_TX_RESULT, SYS_HERE(), code, status);
    }
    send_plain(TASK_CP, RFCTL_MSG_RF_DONE);
}

void rx_result_run(void *payload) {
    RfResult r;
    std::memcpy(&r, payload, sizeof r);
    rx_result(r.code, r.status);
}
void tx_result_run(void *payload) {
    RfResult r;
    std::memcpy(&r, payload, sizeof r);
    tx_result(r.code, r.status);
}
void post_result(MsgCallFn fn, u32 code, u32 status) {
    const RfResult r{code, status};
    void *p = msg_alloc_call(TASK_CP, fn, sizeof r);
    std::memcpy(p, &r, sizeof r);
    msg_post(TASK_CP);
}
void rx_completion(const RfRxRequestResult *result, const RfRxParams *) {
    post_result(rx_result_run, result->code, result->status);
}
void tx_completion(const RfModeResult *result, const RfTxParams *) {
    post_result(tx_result_run, result->code, result->reason);
}
void io_synced(u32) { send_plain(TASK_CP, RFCTL_MSG_RF_DONE); }

void guard_expired_run(void *) {
    if (rf_fpga_reg5_state_is1() != 0 && g.state == RFCTL_TX_STOP) {
        rx_result(RF_RX_DONE_ON, 0);
    } else if (cp_get_state() != CP_STATE_DOWN) {
        evlog_record(RFCTL_EVLOG_GUARD, SYS_HERE(), g.state, 0);
    }
}
void guard_alarm(void) { msg_post_call(TASK_CP, guard_expired_run); }

// ---------------------------------------------------------------------------------------------
// Entry actions.

void enter(u32 state) {
    RfRxChannel *rx = sess_get_rx_handle();
    RfTxChannel *tx = sess_get_tx_handle();
    switch (state) {
    case RFCTL_RX_SQ_OPEN:
        (void)notify(g.table->squelch_open, 0);
        return;
    case RFCTL_TRANSMITTING:
        g.keyed = 1;
        (void)notify(g.table->transmitting, 0);
        return;
    case RFCTL_RECEIVING:
        apply_provider();
        (void)notify(g.table->receiving, 0);
        if (g.tx_pending != 0) {
            g.tx_pending = 0;
            step(RFCTL_EV_TX_REQUEST);
        }
        return;
    case RFCTL_RX_OFF:
        apply_provider();
        if (g.start_notice_sent == 0) {
            g.start_notice_sent = 1;
            send_plain(TASK_CP, CP_MSG_RF_START_SELECT);
        }
        return;
    case RFCTL_TX_START:
        (void)notify(g.table->tx_start, 0);
        audio_stop();
        rf_post_tx_lock_force();
        if (g.prepare != 0) {
            g.pending_tx_completion = tx_completion;
            rf_request_tx_prepare(tx, nullptr);
        } else {
            g.pending_tx_completion = nullptr;
            rf_request_tx(tx, tx_completion);
        }
        rf_tx_audio_on();
        guard_start();
        return;
    case RFCTL_TX_STOP:
        (void)notify(g.table->tx_stop, 0);
        audio_stop();
        if (rf_rxchan_get_frequency(rx) != 0) {
            rf_post_rx_state2_wait(rx_completion);
            rf_request_idle(tx, nullptr);
            rf_rx_audio_on();
        } else {
            rf_request_idle(tx, tx_completion);
        }
        guard_start();
        return;
    case RFCTL_TX_ENDED:
        if (sess_tot_is_running() != 0) {
            sess_tot_stop();
        }
        g.keyed = 0;
        (void)notify(g.table->tx_ended, 0);
        step(RFCTL_EV_TX_ENDED);
        return;
    case RFCTL_RX_START:
        (void)notify(g.table->rx_start, 0);
        audio_stop();
        if (rf_rxchan_get_frequency(rx) != 0) {
            rf_post_chan_request(rx, rx_completion);
        } else {
            send_plain(TASK_CP, RFCTL_MSG_RF_DONE);
        }
        rf_rx_audio_on();
        guard_start();
        return;
    case RFCTL_STARTUP:
        audio_stop();
        rf_io_sync(io_synced);
        guard_start();
        return;
    case RFCTL_INITIAL:
        step(RFCTL_EV_START);
        return;
    default:
        fatal(state, 0, SYS_HERE());
    }
}

void step(u32 event) {
    if (g.initialised == 0) {
        return;
    }
    const u32 column = event == RFCTL_EV_START ? 7 : event;
    if (column > 7 || g.state > RFCTL_INITIAL) {
        fatal(g.state, event, SYS_HERE());
    }
    g.event = event;
    const u8 next = kNext[g.state][column];
    if (next == R) {
        evlog_record(RFCTL_EVLOG_STEP, SYS_HERE(), g.state, event);
    } else if (next != I) {
        g.previous = g.state;
        g.state = next;
        enter(next);
    }
    g.event = kEventNone;
}

// ---------------------------------------------------------------------------------------------
// The forwarding table that a request of radio channel control carries: each step's own work,
// then the channel observer.

u8 cap_not_below_row(void) {
    if (!db_is_open(1)) {
        return 0;
    }
    const u32 cap = db_read_field(nullptr, kCapField, 0, 0, 16, false, false);
    return cap >= rf_chan_get_power_row(sess_get_tx_handle()) ? 1 : 0;
}

void send_tx_state(void) {
    alignas(8) u8 m[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, RFCTL_NOTE_TX_STATE, MSG_KIND_INLINE};
    m[8] = cap_not_below_row();
    m[9] = 0;
    msg_send_copy(TASK_PERS, head);
}

bool subaud_tx_wanted(void) {
    return subaud_tx_type() != 0 && cp_chanstate_get()->audio_state != 2;
}

const RfStateOps *observer(void) { return g_observer != nullptr ? g_observer : &kSilent; }

u32 fwd_rx_start(u32 value) {
    audio_post_powerup_stop();
    return notify(observer()->rx_start, value);
}
u32 fwd_receiving(u32 value) {
    feat_rxgate_update(RXGATE_EV_RFCTL_11);
    if (sess_get_rx_frequency() != 0 && rf_sql_is_active() == 0) {
        rf_sql_start();
    }
    return notify(observer()->receiving, value);
}
u32 fwd_squelch_open(u32 value) { return notify(observer()->squelch_open, value); }
u32 fwd_tx_start(u32 value) {
    rf_sql_stop(1);
    audio_post_powerup_check();
    send_tx_state();
    if (subaud_tx_wanted()) {
        subaud_tx_route_on();
    }
    return notify(observer()->tx_start, value);
}
u32 fwd_transmitting(u32 value) {
    rfctl_tx_on_keyed();
    feat_rxgate_update(RXGATE_EV_RFCTL_12);
    send_tx_state();
    const u32 r = notify(observer()->transmitting, value);
    if (g.tx_ready != nullptr) {
        void (*fn)(u32) = g.tx_ready;
        g.tx_ready = nullptr;
        fn(1);
    }
    return r;
}
u32 fwd_tx_ended(u32 value) {
    subaud_tx_route_off();
    msg_send_byte(TASK_PERS, RFCTL_NOTE_TX_ENDED, 0);
    send_plain(TASK_CP, RFCTL_MSG_TX_ENDED);
    return notify(observer()->tx_ended, value);
}
u32 fwd_tx_stop(u32 value) { return notify(observer()->tx_stop, value); }

const RfStateOps kForward{fwd_rx_start,     fwd_receiving, fwd_squelch_open, fwd_tx_start,
                          fwd_transmitting, fwd_tx_ended,  fwd_tx_stop};

// ---------------------------------------------------------------------------------------------
// The session proxy: radio channel control's own client operations.

u8 proxy_defer_query(u8) {
    const SessionClientOps *upper = g_proxy.pending;
    if (upper == nullptr) {
        evlog_record(RFCTL_EVLOG_NO_UPPER, SYS_HERE(), 0, 0);
        return 1;
    }
    return upper->defer_query != nullptr ? static_cast<u8>(upper->defer_query(1) & 0xFF) : 1;
}

ChannelRequest *proxy_get_request(void) {
    const SessionClientOps *upper = g_proxy.pending;
    if (upper == nullptr || upper->get_request == nullptr) {
        fatal(1, 0, SYS_HERE());
    }
    ChannelRequest *req = upper->get_request();
    g_proxy.pending_request = req;
    if (req != nullptr) {
        req->state_ops = &kForward;
        req->owner = req;
    }
    return req;
}

void proxy_about_to_activate(ChannelRequest *request) {
    const SessionClientOps *upper = g_proxy.pending;
    if (request != g_proxy.pending_request || upper == nullptr) {
        evlog_record(RFCTL_EVLOG_PROXY, SYS_HERE(), 3, 0);
        fatal(3, 0, SYS_HERE());
    }
    // The channel record behind the request: its squelch set-up on the receive frequency and
    // channel mode, then its subaudible receive and transmit configuration. The record's audio
    // elements, profile and receive-gate settings follow here once the record carries them; the
    // upper client then installs the record's observer.
    ChannelRecord *record = reinterpret_cast<ChannelRecord *>(request);
    if (request->tx_context == 1 && request->type == SESS_TYPE_FREE) {
        record->squelch.open_kind = 1;
    }
    rf_sql_apply_setup(&record->squelch, request->rx_frequency, request->channel_mode);
    subaud_rx_configure_from_channel(record->subaud);
    subaud_tx_configure_from_channel(record->subaud);
    if (upper->about_to_activate != nullptr) {
        upper->about_to_activate(request);
    }
}

void proxy_claim_done(ChannelRequest *request) {
    const SessionClientOps *upper = g_proxy.pending;
    if (request != g_proxy.pending_request || upper == nullptr) {
        evlog_record(RFCTL_EVLOG_PROXY, SYS_HERE(), 4, 0);
        fatal(4, 0, SYS_HERE());
    }
    g_proxy.established = upper;
    g_proxy.established_request = request;
    g_proxy.pending = nullptr;
    g_proxy.pending_request = nullptr;
    if (upper->claim_done != nullptr) {
        upper->claim_done(request);
    }
}

int proxy_release_request(ChannelRequest *request, void (*done)(void)) {
    rf_sql_stop(1);
    int result = 1;
    const SessionClientOps *upper = g_proxy.established;
    if (upper != nullptr && upper->release_request != nullptr) {
        result = upper->release_request(request, done) & 0xFF;
    }
    rfctl_clear_observer();
    return result;
}

void proxy_claim_ended(ChannelRequest *request) {
    const SessionClientOps *upper = g_proxy.established;
    if (upper != nullptr && upper->claim_ended != nullptr) {
        upper->claim_ended(request);
    }
    g_proxy.established = nullptr;
    g_proxy.established_request = nullptr;
    // A release ends the old owner before the releasing client's own claim is done: its pending
    // entry stays until that claim has ended too.
    if (sess_is_idle() != 0 &&
        (g_proxy.pending_request == nullptr || g_proxy.pending_request == request)) {
        g_proxy.pending = nullptr;
        g_proxy.pending_request = nullptr;
    }
}

const SessionClientOps kProxy{proxy_defer_query,     proxy_get_request,    proxy_about_to_activate,
                              proxy_claim_done,      proxy_release_request, proxy_claim_ended};

// ---------------------------------------------------------------------------------------------
// Mode 0.

const RfStateOps *mode0_provider(void) {
    sess_mode_event(0, SESS_EV_ACTIVE, 0);
    return g_mode_request != nullptr ? g_mode_request->state_ops : nullptr;
}

void subindex0_run(void *) { rf_set_rx_subindex(0); }

void mode0_activate(ChannelRequest *request) {
    g_mode_request = request;
    if (request == nullptr) {
        evlog_record(RFCTL_EVLOG_NO_REQUEST, SYS_HERE(), 0, 0);
    }
    msg_post_call(TASK_IO_HI, subindex0_run);
    audio_apply_routes_a();
    audio_apply_routes_b();
    g.provider = mode0_provider;
    if (request == nullptr || request->type != SESS_TYPE_FREE) {
        if (rfctl_restart_rx() == 0) {
            evlog_record(RFCTL_EVLOG_RESTART, SYS_HERE(), 1, 0);
        }
    }
    if (cp_chanstate_get()->network_type == 1) {
        const u32 changed = cp_chanstate_get()->audio_state != 1 ? 1 : 0;
        cp_chanstate_modify()->audio_state = 1;
        sess_mode_event(0, 2, changed);
    }
    audio_stop_word_clear(AUDIO_STOP_RFCTL_B);
}

void mode0_deactivate(u32) {
    rfctl_tx_cancel_all_stopped();
    audio_stop_word_set(AUDIO_STOP_RFCTL_B);
    sess_mode_event(0, SESS_EV_INACTIVE, 0);
}

void mode0_start(void) {
    audio_participants_reset();
    audio_set_path_mode(0);
    audio_participant_set_active(8);
}

const ModeOps kMode0{SESS_MODE_NONE, mode0_activate,     mode0_deactivate, mode0_start, nullptr,
                     nullptr,        nullptr,            rfctl_mode_tx_abort, rfctl_mode_is_busy,
                     nullptr,        rfctl_mode_notify_rf, nullptr};

// ---------------------------------------------------------------------------------------------
// Signal strength while the receive gate is open.

void rssi_sample(void *) {
    if (g_rssi.sampling == 0) {
        return;
    }
    const s16 sample = static_cast<s16>(rf_get_rssi_cached());
    if (sample > RFCTL_RSSI_FLOOR) {
        g_rssi.average = g_rssi.average <= RFCTL_RSSI_FLOOR
                             ? sample
                             : static_cast<s16>((g_rssi.average + sample) / 2);
        g_rssi.time_ms = static_cast<u32>(sys_time_ms());
    }
}
void rssi_alarm(void) { msg_post_call(TASK_CP, rssi_sample); }

void rx_activity_run(void *payload) {
    u32 state;
    std::memcpy(&state, payload, sizeof state);
    if (state != 0 && g_rssi.sampling == 0) {
        g_rssi.average = RFCTL_RSSI_FLOOR;
        g_rssi.time_ms = 0;
        const s16 sample = static_cast<s16>(rf_get_rssi_cached());
        if (sample > RFCTL_RSSI_FLOOR) {
            g_rssi.average = sample;
            g_rssi.time_ms = static_cast<u32>(sys_time_ms());
        }
        if (g_rssi.timer != nullptr) {
            tmr_start_periodic(g_rssi.timer, RFCTL_RSSI_PERIOD_MS);
        }
        g_rssi.sampling = 1;
    } else if (state == 0 && g_rssi.sampling != 0) {
        if (g_rssi.timer != nullptr) {
            tmr_stop(g_rssi.timer);
        }
        g_rssi.sampling = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Posted setters.

struct Pair {
    u32 a;
    u32 b;
};
template <typename T>
void post_cp(MsgCallFn fn, const T &value) {
    void *p = msg_alloc_call(TASK_CP, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_CP);
}
template <typename T>
T take(void *payload) {
    T v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

void retune_run(void *payload) {
    const Pair p = take<Pair>(payload);
    const u32 was_active = rf_sql_is_active();
    sess_set_channel_mode(p.a, p.b);
    rf_sql_reapply(sess_get_rx_frequency(), p.a);
    if (was_active != 0) {
        rf_sql_start();
    }
}
void rx_frequency_run(void *payload) {
    if (sess_mode_is_busy() != 0) {
        return;
    }
    sess_set_rx_frequency(take<u32>(payload));
    if (rfctl_restart_rx() == 0) {
        evlog_record(RFCTL_EVLOG_RESTART, SYS_HERE(), 2, 0);
    }
}
void tx_frequency_run(void *payload) { sess_set_tx_frequency(take<u32>(payload)); }
void squelch_run(void *payload) {
    const Pair p = take<Pair>(payload);
    rf_sql_set_level(p.b);
    u32 mode = 1;
    switch (p.a) {
    case 0: mode = 0; break;
    case 1: mode = 1; break;
    case 2: mode = 3; break;
    default: evlog_record(RFCTL_EVLOG_SQUELCH, SYS_HERE(), p.a, 0); break;
    }
    rf_sql_set_mode(mode);
}
void sync_run(void *) {}
Pair g_k_setting{};
void k_setting_run(void *payload) { g_k_setting = take<Pair>(payload); }

// ---------------------------------------------------------------------------------------------
// The RF supervision's reports.

void sup_value_run(void *payload) {
    const u32 v = take<u32>(payload);
    alignas(8) u8 m[12] = {};
    auto *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, RFCTL_NOTE_SUPERVISION, MSG_KIND_INLINE};
    std::memcpy(m + 8, &v, sizeof v);
    msg_send_copy(TASK_PERS, head);
    if (v != 0) {
        g_diag.value_time_ms = static_cast<u32>(sys_time_ms());
    }
    // A change to a value 0..3 is a diagnostics record (time, position, code v) once the
    // system-management log's record writer is built.
    g_diag.last_value = v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void rfctl_init(void) {
    sess_register_mode(0, &kMode0);
    rfctl_tx_reset();
    sess_timers_init();
    sess_init();
    if (g.guard == nullptr) {
        g.guard = tmr_create_callback(guard_alarm);
    }
    g.state = RFCTL_INITIAL;
    g.initialised = 1;
    g.table = &kSilent;
    step(RFCTL_EV_START);
    rf_sql_observer_add(rfctl_on_squelch, 0);
    if (g_rssi.timer == nullptr) {
        g_rssi.timer = tmr_create_callback(rssi_alarm);
    }
    static const FeatRxGateClientFn client = rfctl_post_rx_activity;
    feat_rxgate_post_client(&client);
}

namespace {

// One claim or release through the proxy at a time: the client waits as the pending one.
u32 proxy_request(u32 kind, const SessionClientOps *ops) {
    if (g_proxy.pending != nullptr) {
        return 1;
    }
    g_proxy.pending = ops;
    const u32 r = sess_claim(kind, &kProxy);
    if (r != 0) {
        g_proxy.pending = nullptr;
    }
    return r;
}

}  // namespace

u32 rfctl_claim(const SessionClientOps *ops) { return proxy_request(SESS_CLAIM, ops); }

u32 rfctl_release(const SessionClientOps *ops) { return proxy_request(SESS_RELEASE, ops); }

void rfctl_set_observer(const RfStateOps *ops) {
    if (g_observer != nullptr && g_observer != ops) {
        evlog_record(RFCTL_EVLOG_OBSERVER, SYS_HERE(), 0, 0);
    }
    g_observer = ops;
}
void rfctl_clear_observer(void) { g_observer = nullptr; }
const RfStateOps *rfctl_forward_ops(void) { return &kForward; }

u32 rfctl_freq_narrowband_only(u32) { return 0; }
u8 rfctl_tx_keyed(void) { return g.keyed; }

u32 rfctl_when_tx_ready(void (*fn)(u32 keyed)) {
    if (g.tx_ready != nullptr && g.tx_ready != fn) {
        evlog_record(RFCTL_EVLOG_TX_READY, SYS_HERE(), 0, 0);
        return 0;
    }
    g.tx_ready = fn;
    if (g.keyed != 0) {
        g.tx_ready = nullptr;
        fn(1);
    }
    return 1;
}

u32 rfctl_state(void) {
    if (g.initialised == 0) {
        return 4;
    }
    switch (g.state) {
    case RFCTL_RX_SQ_OPEN: return 1;
    case RFCTL_TRANSMITTING: return 2;
    case RFCTL_RECEIVING: return 0;
    case RFCTL_TX_START: return 3;
    default: return 4;
    }
}

void rfctl_request_tx(void) {
    if (g.initialised != 0 && g.state == RFCTL_TX_STOP) {
        g.tx_pending = 1;
        return;
    }
    step(RFCTL_EV_TX_REQUEST);
}
void rfctl_request_tx_plain(void) {
    g.prepare = 0;
    rfctl_request_tx();
}
void rfctl_request_tx_prepared(void) {
    g.prepare = 1;
    rfctl_request_tx();
}
void rfctl_end_tx(void) {
    g.tx_pending = 0;
    step(RFCTL_EV_TX_END);
}
u32 rfctl_restart_rx(void) {
    if (sess_mode_is_busy() != 0) {
        return 0;
    }
    step(RFCTL_EV_RX_RESTART);
    return 1;
}
void rfctl_rf_done(void) {
    if (g.guard != nullptr) {
        tmr_stop(g.guard);
    }
    step(RFCTL_EV_RF_DONE);
}
void rfctl_guard_pause(void) {
    if (g.guard != nullptr && tmr_is_running(g.guard) != 0) {
        g.guard_remaining_ms = tmr_remaining_ms(g.guard);
        tmr_stop(g.guard);
    }
}
void rfctl_guard_resume(void) {
    if (g.guard_remaining_ms != 0 && g.guard != nullptr) {
        tmr_start(g.guard, g.guard_remaining_ms);
    }
    g.guard_remaining_ms = 0;
}
void rfctl_release_prepared_tx(void) {
    rf_request_tx_release(sess_get_tx_handle(), g.pending_tx_completion);
    g.pending_tx_completion = nullptr;
}
void rfctl_on_squelch(u32 state) {
    if (state == 1) {
        step(RFCTL_EV_SQ_OPEN);
    } else if (state == 2) {
        step(RFCTL_EV_SQ_CLOSED);
    }
}

void rfctl_post_retune(u32 mode, u32 frequency) { post_cp(retune_run, Pair{mode, frequency}); }
void rfctl_post_rx_frequency(u32 hz) { post_cp(rx_frequency_run, hz); }
void rfctl_post_tx_frequency(u32 hz) { post_cp(tx_frequency_run, hz); }
void rfctl_post_squelch(u32 kind, u32 level) { post_cp(squelch_run, Pair{kind, level}); }
void rfctl_post_sync(void) { msg_post_call(TASK_CP, sync_run); }
void rfctl_post_rx_activity(const u32 *state) { post_cp(rx_activity_run, *state); }
void rfctl_post_k_setting(u32 flag, u32 mode) { post_cp(k_setting_run, Pair{flag, mode}); }

void rfctl_sup_value(u32 value) { post_cp(sup_value_run, value); }

void rfctl_sup_activity(u32 value) {
    if (value == 0) {
        send_plain(TASK_CP, kMsgLock0804);
    } else if (value == 1) {
        send_plain(TASK_CP, kMsgLock0803);
        g_diag.activity_time_ms = static_cast<u32>(sys_time_ms());
    }
    // A change is a diagnostics record (code 5 for 0, 4 for 1) once the system-management log's
    // record writer is built.
    g_diag.last_activity = value;
}

void rfctl_sup_third(u32 value) {
    if (value == 1) {
        send_plain(TASK_PERS, 0x0402);
    } else if (value == 2) {
        msg_send_byte(TASK_PERS, 0x0403, 0);
    }
}

u32 rfctl_handle_message(TaskMessage *message) {
    switch (message->id) {
    case SESS_MSG_LOCK_LOST:
        msg_send_byte(TASK_PERS, RFCTL_NOTE_LOCK_LOST, 0);
        return 1;
    case SESS_MSG_LOCK_REGAINED:
        msg_send_byte(TASK_PERS, RFCTL_NOTE_LOCK_REGAINED, 0);
        return 1;
    case kMsgLock0803:
        msg_send_byte(TASK_PERS, CP_NOTE_0803, 0);
        return 1;
    case kMsgLock0804:
        msg_send_byte(TASK_PERS, CP_NOTE_0804, 0);
        return 1;
    case RFCTL_MSG_RF_DONE:
        rfctl_rf_done();  // the channel manager's step, until it takes the message itself
        return 1;
    default:
        return rfctl_tx_handle_message(message);
    }
}

RfctlView rfctl_view_for_tests(void) {
    return {g.state,          g.keyed,
            g.tx_pending,     g_rssi.sampling,
            g_rssi.average,   g.guard_remaining_ms,
            g_k_setting.a,    g_k_setting.b};
}

void rfctl_reset_for_tests(void) {
    g = Machine{RFCTL_INITIAL, RFCTL_INITIAL, 0, kEventNone, 0, 0, 0, 0, nullptr, nullptr, 0,
                &kSilent, nullptr, nullptr};
    g_proxy = Proxy{};
    g_mode_request = nullptr;
    g_observer = nullptr;
    g_rssi = Rssi{0, 0, 0, nullptr};
    g_diag = Diag{};
    g_k_setting = Pair{};
}
