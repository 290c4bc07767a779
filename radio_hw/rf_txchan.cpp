// radio_hw/rf_txchan.cpp
#include "radio_hw/rf_txchan.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/dsp_cmd.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_txpower.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

struct RfTxChannel {
    u32 magic;  // RF_CHANNEL_MAGIC while in use
    u8 dirty;   // parameters changed since the channel was last programmed
    RfTxParams params;
    RfTxImageRecord record;
};

namespace {

constexpr u32 REG_SEQ = 1;
constexpr u32 SEQ_BIT_RUN = 0;
constexpr u32 SEQ_BIT_POWER_UP = 1;
constexpr u32 SEQ_BIT_TRANSMIT = 2;
constexpr u32 SEQ_BIT_GO = 3;
constexpr u32 SEQ_BIT_CONTROL = 8;
constexpr u32 SEQ_BIT_LOAD_IMAGE = 9;
constexpr u32 SEQ_BIT_LOAD_POWER = 10;
constexpr u32 HIGH_POWER_ABOVE = 3;
constexpr u32 PULSE_MS = 60;
constexpr u32 TX_R14 = 14;  // transmit bank register 14: bits 0-7 hold the image tag byte
constexpr u32 IDLE_WAIT_CHECKS = 50;

struct ActiveRequest {
    u8 start;
    u8 busy;
    u32 kind;
    RfTxChannel *handle;
    RfModeCallback callback;
};
struct PendingRequest {
    u8 valid;
    u8 busy;
    u32 kind;
    RfTxChannel *handle;
    RfModeCallback callback;
};

struct Machine {
    RfTxChannel *current;
    ActiveRequest active;
    PendingRequest pending;
    u32 requested_kind;
    RfTxChannel *requested;
    u32 status;
    u8 available;
    u8 suspended;
    u64 tx_on_ms;
    u8 tx_on_valid;
    u8 cutback_restart;  // the transmission is being cycled for a power cut-back
    u8 restore_full;     // ... and returns to full power afterwards
    RfFreqHook freq_hook;
    RfTxStateHook state_hook;
};

struct Sequencer {
    u32 hold_mask;
    u32 tokens_taken;  // bit t: token t is held
};

struct Pulse {
    Timer *timer;
    void (*callback)(u32 result);
};

RfTxChannel g_pool[RF_TXCHAN_POOL];
Machine g_m;
Sequencer g_seq;
Pulse g_pulse;

bool valid(const RfTxChannel *ch) { return ch != nullptr && ch->magic == RF_CHANNEL_MAGIC; }

void answer(RfModeCallback callback, RfTxChannel *handle, u32 code, u32 reason) {
    if (callback == nullptr) {
        return;
    }
    const RfModeResult result{handle, code, reason};
    callback(&result, nullptr);
}

void seq_bit(u32 bit, u32 value) { fpga_write_field(REG_SEQ, 1, bit, value != 0 ? 1 : 0); }
bool seq_enabled(void) { return fpga_shadow().tx_seq_enabled != 0; }

void execute(void);

void complete(u32 code, u32 reason) {
    ActiveRequest &act = g_m.active;
    if (valid(act.handle) && act.callback != nullptr) {
        const RfModeCallback callback = act.callback;
        act.callback = nullptr;
        answer(callback, act.handle, code, reason);
    }
    act.busy = 0;
    execute();
}

void execute(void) {
    Machine &m = g_m;
    if (m.active.busy == 0 && m.pending.valid != 0) {
        m.active = {m.pending.valid, m.pending.busy, m.pending.kind, m.pending.handle,
                    m.pending.callback};
        m.pending = {};
    }
    if (m.active.start == 0) {
        return;
    }
    u32 enabled = 0;
    switch (m.active.kind) {
    case RF_KIND_IDLE:
        enabled = rfseq_to_receive();
        break;
    case RF_KIND_RX:
        rf_chan_apply(m.active.handle);
        enabled = rfseq_start(0, 0);
        break;
    case RF_KIND_TX_PREPARE:
        rf_chan_apply(m.active.handle);
        enabled = rfseq_start(1, 0);
        break;
    case RF_KIND_TX:
        if (m.status == RF_SEQ_STEP_DONE) {
            enabled = rfseq_release_holds();
        } else {
            rf_chan_apply(m.active.handle);
            enabled = rfseq_start(1, 1);
        }
        break;
    default:
        evlog_record(RF_MODE_EVLOG_KIND, SYS_HERE(), m.active.kind, 0);
        enabled = 1;
        break;
    }
    if (enabled == 0 && rf_power_mode_get() != 1) {
        evlog_record(RF_MODE_EVLOG_DISABLED, SYS_HERE(), m.active.kind, 0);
    }
    m.active.start = 0;
    m.active.busy = 1;
}

// Validation: 1 when the request may go on; otherwise the callback has its answer.
bool validate(RfTxChannel *handle, RfModeCallback callback) {
    if (!valid(handle)) {
        answer(callback, handle, 9, 1);
        return false;
    }
    if (g_m.requested_kind != RF_KIND_IDLE && g_m.requested != handle) {
        answer(callback, handle, 8, 8);
        return false;
    }
    if (g_m.suspended != 0 || g_m.available == 0) {
        answer(callback, handle, 0, 6);
        return false;
    }
    if (handle->params.frequency == 0) {
        answer(callback, handle, 9, 10);
        return false;
    }
    return true;
}

void submit(u32 kind, RfTxChannel *handle, RfModeCallback callback) {
    Machine &m = g_m;
    m.requested_kind = kind;
    m.requested = handle;
    if (m.active.busy == 0) {
        m.active = {1, 1, kind, handle, callback};
        execute();
        return;
    }
    if (m.pending.valid != 0) {
        const PendingRequest displaced = m.pending;
        m.pending = {1, 1, kind, handle, callback};
        if (displaced.kind == RF_KIND_TX_PREPARE && kind == RF_KIND_TX) {
            answer(displaced.callback, displaced.handle, 4, 0);
        } else {
            answer(displaced.callback, displaced.handle, 7, 8);
        }
        return;
    }
    if (m.active.kind == RF_KIND_TX_PREPARE && kind == RF_KIND_TX) {
        // The prepared sequence goes on into transmission without a new start.
        rfseq_release_holds();
        const RfModeCallback prepared = m.active.callback;
        RfTxChannel *prepared_handle = m.active.handle;
        m.active = {0, 1, kind, handle, callback};
        answer(prepared, prepared_handle, 4, 0);
        return;
    }
    m.pending = {1, 1, kind, handle, callback};
}

enum : u32 { OP_TX, OP_PREPARE, OP_TX_RELEASE, OP_RX, OP_IDLE, OP_CYCLE_PREPARE };

struct RequestPayload {
    u32 op;
    RfTxChannel *handle;
    RfModeCallback callback;
};

void cycle_prepared(const RfModeResult *result, const RfTxParams *);

void request_run(void *payload) {
    RequestPayload p;
    std::memcpy(&p, payload, sizeof p);
    Machine &m = g_m;
    m.tx_on_valid = 0;
    switch (p.op) {
    case OP_TX:
        m.cutback_restart = 0;
        if (validate(p.handle, p.callback)) {
            submit(RF_KIND_TX, p.handle, p.callback);
        }
        return;
    case OP_PREPARE:
        if (validate(p.handle, p.callback)) {
            submit(RF_KIND_TX_PREPARE, p.handle, p.callback);
        }
        return;
    case OP_TX_RELEASE:
        if (m.requested_kind != RF_KIND_TX_PREPARE) {
            answer(p.callback, p.handle, 8, 2);
        } else if (validate(p.handle, p.callback)) {
            submit(RF_KIND_TX, p.handle, p.callback);
        }
        return;
    case OP_RX:
        if (validate(p.handle, p.callback)) {
            submit(RF_KIND_RX, p.handle, p.callback);
        }
        return;
    case OP_IDLE:
        m.cutback_restart = 0;
        if (!valid(p.handle)) {
            answer(p.callback, p.handle, 9, 1);
        } else if (m.requested == nullptr) {
            answer(p.callback, p.handle, 6, 7);
        } else if (m.requested != p.handle) {
            answer(p.callback, p.handle, 8, 8);
        } else if (m.suspended != 0 || m.available == 0) {
            answer(p.callback, p.handle, 0, 6);
        } else {
            submit(RF_KIND_IDLE, p.handle, p.callback);
        }
        return;
    case OP_CYCLE_PREPARE:
        if (m.requested_kind != RF_KIND_TX) {
            return;
        }
        m.cutback_restart = 1;
        if (validate(m.requested, cycle_prepared)) {
            submit(RF_KIND_TX_PREPARE, m.requested, cycle_prepared);
        }
        return;
    default:
        return;
    }
}

// The prepare of a transmission cycle completed: transmit again when nothing else came between.
void cycle_prepared(const RfModeResult *result, const RfTxParams *) {
    if (result->reason == 0 && g_m.requested_kind == RF_KIND_TX_PREPARE) {
        submit(RF_KIND_TX, g_m.requested, nullptr);
    }
}

void post_request(u32 op, RfTxChannel *handle, RfModeCallback callback) {
    const RequestPayload p{op, handle, callback};
    void *payload = msg_alloc_call(TASK_IO_HI, request_run, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    msg_post(TASK_IO_HI);
}

struct ConfigurePayload {
    RfTxChannel *handle;
    RfModeCallback callback;
    RfTxParams params;
    u8 power_only;
};

void configure_run(void *payload) {
    ConfigurePayload p;
    std::memcpy(&p, payload, sizeof p);
    if (!valid(p.handle)) {
        if (p.callback != nullptr) {
            const RfModeResult result{p.handle, 8, 1};
            p.callback(&result, &p.params);
        }
        return;
    }
    RfTxChannel *ch = p.handle;
    if (p.power_only != 0) {
        ch->params.power_level = p.params.power_level;
        if (ch == g_m.current) {
            if (rf_tx_reprogram(&ch->params, &ch->record) != 0) {
                rfseq_strobe_image();
            }
        } else {
            ch->dirty = 1;
        }
    } else {
        (void)rf_chan_set_params(ch, &p.params);
    }
    if (p.callback != nullptr) {
        const RfModeResult result{ch, 8, 0};
        p.callback(&result, &ch->params);
    }
}

void post_configure(RfTxChannel *channel, RfModeCallback callback, const RfTxParams &params,
                    u8 power_only) {
    const ConfigurePayload p{channel, callback, params, power_only};
    void *payload = msg_alloc_call(TASK_IO_HI, configure_run, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    msg_post(TASK_IO_HI);
}

const RfTxChannel *channel_or_current(const RfTxChannel *channel) {
    if (valid(channel)) {
        return channel;
    }
    return valid(g_m.current) ? g_m.current : nullptr;
}

void report_state(u8 on, u8 high_power, u64 ms) {
    if (g_m.state_hook == nullptr) {
        return;
    }
    const RfTxStateReport report{on, high_power, static_cast<u32>(ms >> 32),
                                 static_cast<u32>(ms & 0xFFFFFFFFu)};
    g_m.state_hook(&report);
}

void pulse_done(void *) {
    const u32 result = rf_levels_zero();
    if (g_pulse.callback != nullptr) {
        void (*callback)(u32) = g_pulse.callback;
        g_pulse.callback = nullptr;
        callback(result);
    }
}

void pulse_expired(void) { msg_post_call(TASK_IO_HI, pulse_done); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Channel objects.

RfTxChannel *rf_chan_alloc(const RfTxParams *params) {
    KSchedGuard pool_lock;
    for (RfTxChannel &ch : g_pool) {
        if (ch.magic == RF_CHANNEL_MAGIC) {
            continue;
        }
        ch = RfTxChannel{};
        ch.magic = RF_CHANNEL_MAGIC;
        ch.dirty = 1;
        if (params != nullptr) {
            ch.params = *params;
        }
        return &ch;
    }
    return nullptr;
}

void rf_rx_audio_on(void) {
    audio_prepare_rx_parts();
    dsp_cmd_receive();
    audio_rx_params_send();
    audio_set_radio_path_mode(1);
}

void rf_enter_rx_path(void) {
    dsp_cmd_receive();
    audio_rx_params_send();
    audio_set_radio_path_mode(1);
}

void rf_return_to_rx(void) { rf_enter_rx_path(); }

void audio_cp_participant_kick(void) { audio_cp_participant_rearm(); }

u32 rf_audio_cp_participant_ready(void) { return audio_participant_is_ready(8); }

void rf_tx_audio_on(void) {
    audio_prepare_tx_parts();
    dsp_cmd_tx_start();
    dsp_cmd_tx_audio();
    audio_set_radio_path_mode(2);
}

u32 rf_chan_set_params(RfTxChannel *channel, const RfTxParams *params) {
    if (!valid(channel)) {
        return 0;
    }
    channel->params = *params;
    channel->dirty = 1;
    rf_tx_image_setup(&channel->params, &channel->record);
    if (g_m.freq_hook != nullptr) {
        g_m.freq_hook(channel->params.frequency, 1);
    }
    if (g_m.current == nullptr) {
        g_m.current = channel;
    }
    return 1;
}

void rf_chan_configure(RfTxChannel *channel, RfModeCallback callback, u32 frequency,
                       u32 mode_index, u32 power_level) {
    post_configure(channel, callback, {frequency, mode_index, power_level}, 0);
}

void rf_post_io_request(RfTxChannel *channel, RfModeCallback callback, u32 power_level) {
    post_configure(channel, callback, {0, 0, power_level}, 1);
}

u32 rf_chan_get_frequency(const RfTxChannel *channel) {
    const RfTxChannel *ch = channel_or_current(channel);
    return ch != nullptr ? ch->params.frequency : 0;
}

u32 rf_chan_get_power_level(const RfTxChannel *channel) {
    const RfTxChannel *ch = channel_or_current(channel);
    return ch != nullptr ? ch->params.power_level : 0;
}

u32 rf_chan_get_power_row(const RfTxChannel *channel) {
    const RfTxChannel *ch = channel_or_current(channel);
    return ch != nullptr ? ch->record.row : 0;
}

s32 rf_chan_get_ref_offset(const RfTxChannel *channel) {
    return valid(channel) ? rf_ref_offset_of_part(&channel->record.fe.ref) : 0;
}

u32 rf_chan_get_fpga_value_of(const RfTxChannel *channel, u32 *value) {
    if (!valid(channel) || value == nullptr) {
        return 0;
    }
    *value = channel->record.values.tag;
    return 1;
}

u32 rf_chan_set_fpga_value_of(u32 value, RfTxChannel *channel) {
    if (!valid(channel)) {
        return 0;
    }
    const u8 byte = static_cast<u8>(value);
    channel->record.values.tag = byte;
    if (channel == g_m.current) {
        return rf_tx_active_set_field(TX_R14, 8, 0, byte, channel->record.image);
    }
    return fpga_image_set_field(FPGA_IMAGE_BANK, TX_R14, 8, 0, byte, channel->record.image);
}

void rf_chan_apply(RfTxChannel *channel) {
    if (!valid(channel) || (channel == g_m.current && channel->dirty == 0)) {
        return;
    }
    rf_tx_image_apply(&channel->params, &channel->record);
    rf_send_profile_word(channel->params.mode_index);
    channel->dirty = 0;
    g_m.current = channel;
}

void rf_chan_set_mode_index(u32 mode_index) {
    if (valid(g_m.current)) {
        g_m.current->params.mode_index = mode_index;
    }
    rf_send_profile_word(mode_index);
}

// ---------------------------------------------------------------------------------------------
// Mode requests.

void rf_request_tx(RfTxChannel *channel, RfModeCallback callback) {
    post_request(OP_TX, channel, callback);
}
void rf_request_tx_prepare(RfTxChannel *channel, RfModeCallback callback) {
    post_request(OP_PREPARE, channel, callback);
}
void rf_request_tx_release(RfTxChannel *channel, RfModeCallback callback) {
    post_request(OP_TX_RELEASE, channel, callback);
}
void rf_request_rx(RfTxChannel *channel, RfModeCallback callback) {
    post_request(OP_RX, channel, callback);
}
void rf_request_idle(RfTxChannel *channel, RfModeCallback callback) {
    post_request(OP_IDLE, channel, callback);
}

void rf_request_tx_cycle(u32 restore) {
    g_m.restore_full = restore != 0 ? 1 : 0;
    post_request(OP_CYCLE_PREPARE, nullptr, nullptr);
}

void rf_mode_init(void) {
    Machine &m = g_m;
    const RfFreqHook freq_hook = m.freq_hook;
    const RfTxStateHook state_hook = m.state_hook;
    m = Machine{};
    m.freq_hook = freq_hook;
    m.state_hook = state_hook;
    m.available = 1;
    {
        KSchedGuard lock;
        g_seq.tokens_taken = 0;
    }
    fpga_level_set(3, 0);  // levels 3 and 4 exist only where the board's variant check answers 2
    fpga_level_set(4, 0);
    fpga_set_tx_event_handlers({.rx_reached = rf_seq_on_rx_reached,
                                .tx_on = rf_seq_on_tx_on,
                                .step_done = rf_seq_on_step_done,
                                .failed = rf_seq_on_failed});
}

void rf_mode_suspend(void) {
    g_m.suspended = 1;
    g_m.available = 0;
}

u32 rf_tx_on_time(void) {
    return g_m.tx_on_valid != 0 ? static_cast<u32>(g_m.tx_on_ms & 0xFFFFFFFFu) : 0;
}

void rf_set_freq_hook(RfFreqHook hook) { g_m.freq_hook = hook; }
void rf_set_tx_state_hook(RfTxStateHook hook) { g_m.state_hook = hook; }

// ---------------------------------------------------------------------------------------------
// Sequencer events (IO_HI).

void rf_seq_on_rx_reached(void *) {
    g_m.status = RF_SEQ_RX_REACHED;
    report_state(0, 0, sys_time_ms());
    rf_sup_rx_reached();
    rf_tx_cutback_restore();
    if (g_m.active.kind == RF_KIND_IDLE) {
        complete(0, 0);
    }
}

void rf_seq_on_tx_on(void *) {
    Machine &m = g_m;
    m.tx_on_ms = sys_time_ms();
    m.tx_on_valid = 1;
    rf_lock_poll_start_tx();
    rf_sup_tx_on();
    const u8 high = valid(m.current) && m.current->params.power_level > HIGH_POWER_ABOVE ? 1 : 0;
    report_state(1, high, m.tx_on_ms);
    m.status = RF_SEQ_TX_ON;
    if (m.active.kind == RF_KIND_TX) {
        complete(5, 0);
    } else if (!(m.active.kind == RF_KIND_TX_PREPARE && m.cutback_restart != 0)) {
        m.cutback_restart = 0;
    }
}

void rf_seq_on_step_done(void *) {
    rf_lock_poll_start_tx();
    const u32 kind = g_m.active.kind;
    g_m.status = kind == RF_KIND_RX ? RF_SEQ_STEP_DONE_RX : RF_SEQ_STEP_DONE;
    if (kind == RF_KIND_RX || kind == RF_KIND_TX_PREPARE) {
        complete(3, 0);
    } else if (kind == RF_KIND_TX) {
        complete(3, 5);
    }
}

void rf_seq_on_failed(void *) {
    rf_lock_poll_start_tx();
    g_m.status = RF_SEQ_FAILED;
    const u32 kind = g_m.active.kind;
    if (kind == RF_KIND_RX || kind == RF_KIND_TX_PREPARE || kind == RF_KIND_TX) {
        complete(2, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Transmit inhibit tokens.

void rf_tx_inhibit_take(u8 *token) {
    if (token == nullptr || *token != RF_TX_TOKEN_NONE) {
        return;
    }
    // The 32 tokens are static: a take before rf_mode_init (the power mode set of the RF start-up
    // waits for receive idle) holds the sequencer like any other.
    KSchedGuard lock;
    for (u32 t = 0; t < RF_TX_TOKENS; ++t) {
        if ((g_seq.tokens_taken & (1u << t)) == 0) {
            if (g_seq.tokens_taken == 0) {
                rfseq_hold_add(RFSEQ_HOLD_INHIBIT);
            }
            g_seq.tokens_taken |= 1u << t;
            *token = static_cast<u8>(t);
            return;
        }
    }
}

void rf_tx_inhibit_give(u8 *token, u32 hold) {
    if (token == nullptr || *token >= RF_TX_TOKENS) {
        return;
    }
    KSchedGuard lock;
    if (hold != 0 && seq_enabled()) {
        rfseq_hold_add(RFSEQ_HOLD_GIVEN);
    }
    g_seq.tokens_taken &= ~(1u << *token);
    if (g_seq.tokens_taken == 0) {
        rfseq_hold_remove(RFSEQ_HOLD_INHIBIT);
    }
    *token = RF_TX_TOKEN_NONE;
}

u32 rf_wait_rx_idle(void) {
    u8 token = RF_TX_TOKEN_NONE;
    rf_tx_inhibit_take(&token);
    u32 seen = 0;
    for (u32 i = 0; i < IDLE_WAIT_CHECKS; ++i) {
        if (rfseq_state() == 1) {
            seen = 1;
            break;
        }
        task_sleep_ms(1);
    }
    rf_tx_inhibit_give(&token, 0);
    return seen;
}

// ---------------------------------------------------------------------------------------------
// Sequencer controls on register 1.

void rfseq_hold_add(u32 mask) {
    KSchedGuard lock;
    g_seq.hold_mask |= mask;
    seq_bit(SEQ_BIT_RUN, g_seq.hold_mask == 0);
}

void rfseq_hold_remove(u32 mask) {
    KSchedGuard lock;
    g_seq.hold_mask &= ~mask;
    seq_bit(SEQ_BIT_RUN, g_seq.hold_mask == 0);
}

u32 rfseq_hold_mask(void) { return g_seq.hold_mask; }

void rfseq_reset(void) {
    seq_bit(SEQ_BIT_POWER_UP, 1);
    rf_tx_power_tables_load();
    rf_tx_slots_init();
    {
        KSchedGuard lock;
        g_seq.hold_mask = 0;
    }
    seq_bit(SEQ_BIT_RUN, 1);
    seq_bit(SEQ_BIT_GO, 0);
    seq_bit(SEQ_BIT_TRANSMIT, 0);
    seq_bit(SEQ_BIT_POWER_UP, 0);
}

void rfseq_power_up(void) {
    seq_bit(SEQ_BIT_POWER_UP, 1);
    rfseq_hold_add(RFSEQ_HOLD_POWER_UP);
    seq_bit(SEQ_BIT_GO, 0);
    seq_bit(SEQ_BIT_TRANSMIT, 0);
    rf_tx_slots_free();
    rf_tx_ramps_release();
}

void rfseq_enable(void) {
    fpga_shadow().tx_seq_enabled = 1;
    seq_bit(SEQ_BIT_GO, 0);
    seq_bit(SEQ_BIT_TRANSMIT, 0);
}

void rfseq_disable(void) {
    seq_bit(SEQ_BIT_GO, 0);
    seq_bit(SEQ_BIT_TRANSMIT, 1);
    rfseq_hold_remove(RFSEQ_HOLD_START | RFSEQ_HOLD_GIVEN);
    fpga_shadow().tx_seq_enabled = 0;
}

u32 rfseq_start(u32 transmit, u32 released) {
    if (!seq_enabled()) {
        return 0;
    }
    if (released == 0) {
        rfseq_hold_add(RFSEQ_HOLD_START);
    } else {
        rfseq_hold_remove(RFSEQ_HOLD_START);
    }
    seq_bit(SEQ_BIT_TRANSMIT, transmit);
    seq_bit(SEQ_BIT_CONTROL, 1);
    seq_bit(SEQ_BIT_GO, 1);
    rfseq_hold_remove(RFSEQ_HOLD_GIVEN);
    return 1;
}

u32 rfseq_release_holds(void) {
    if (!seq_enabled()) {
        return 0;
    }
    rfseq_hold_remove(RFSEQ_HOLD_START | RFSEQ_HOLD_GIVEN);
    return 1;
}

u32 rfseq_to_receive(void) {
    if (!seq_enabled()) {
        return 0;
    }
    if (rfseq_state() == 1) {
        msg_post_call(TASK_IO_HI, rf_seq_on_rx_reached);
        return 1;
    }
    seq_bit(SEQ_BIT_GO, 0);
    rfseq_hold_remove(RFSEQ_HOLD_START | RFSEQ_HOLD_GIVEN);
    seq_bit(SEQ_BIT_TRANSMIT, 0);
    return 1;
}

void rfseq_strobe_image(void) { seq_bit(SEQ_BIT_LOAD_IMAGE, 1); }
void rfseq_strobe_power(void) { seq_bit(SEQ_BIT_LOAD_POWER, 1); }
u32 rfseq_state(void) { return fpga_read_field(2, 3, 0); }
u32 rf_fpga_reg2_state_is2(void) { return rfseq_state() == 2 ? 1 : 0; }
u32 rfseq_reg2_bit5(void) { return fpga_read_field(2, 1, 5); }
u32 rfseq_reg2_bit6(void) { return fpga_read_field(2, 1, 6); }

namespace {
u32 test_field_set(u32 shift, u32 value) {
    if (value != 1 && value != 2) {
        return 0;
    }
    fpga_write_field(REG_SEQ, 2, shift, value);
    return 1;
}
}  // namespace

u32 rfseq_test_field_a_set(u32 value) { return test_field_set(28, value); }
u32 rfseq_test_field_a_get(void) { return fpga_read_field(REG_SEQ, 2, 28); }
u32 rfseq_test_field_b_set(u32 value) { return test_field_set(30, value); }
u32 rfseq_test_field_b_get(void) { return fpga_read_field(REG_SEQ, 2, 30); }

// ---------------------------------------------------------------------------------------------
// Level outputs 3 and 4.

u32 rf_levels_zero(void) {
    const u32 a = fpga_level_set(3, 0);
    const u32 b = fpga_level_set(4, 0);
    return a == FPGA_LEVEL_OK && b == FPGA_LEVEL_OK ? 1 : 0;
}

u32 rf_level_pulse_test(u32 value, void (*callback)(u32 result)) {
    if (fpga_level_set(4, value) != FPGA_LEVEL_OK || fpga_level_set(3, FPGA_DAC_MAX) != FPGA_LEVEL_OK ||
        fpga_level_set(3, 0) != FPGA_LEVEL_OK) {
        return 0;
    }
    if (g_pulse.timer == nullptr) {
        g_pulse.timer = tmr_create_callback(pulse_expired);
    }
    g_pulse.callback = callback;
    tmr_start(g_pulse.timer, PULSE_MS);
    return 1;
}

void rf_chan_current_image(RfTxParams **params, RfTxImageRecord **record) {
    RfTxChannel *ch = valid(g_m.current) ? g_m.current : nullptr;
    *params = ch != nullptr ? &ch->params : nullptr;
    *record = ch != nullptr ? &ch->record : nullptr;
}

void rf_chan_mark_current_dirty(void) {
    if (valid(g_m.current)) {
        g_m.current->dirty = 1;
    }
}

u32 rf_seq_status(void) { return g_m.status; }

RfModeView rf_mode_view_for_tests(void) {
    const Machine &m = g_m;
    return {m.available,       m.active.busy,  m.active.start, m.active.kind,
            m.active.handle,   m.pending.valid, m.pending.kind, m.requested_kind,
            m.requested,       m.status,       m.current};
}
