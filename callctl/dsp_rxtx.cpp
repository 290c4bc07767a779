// callctl/dsp_rxtx.cpp
#include "callctl/dsp_rxtx.h"

#include <cstring>

#include "callctl/cp_conv.h"
#include "callctl/cp_tx.h"
#include "callctl/p25_receivers.h"
#include "callctl/p25sig_ops.h"
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "radio_hw/dsp_cmd.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Receive side.

enum : u32 { RX_START = 0, RX_CANCEL = 1, RX_BLOCK = 2, RX_STARTED = 3, RX_RECEIVED = 4,
             RX_ERROR = 5, RX_ENDED = 6 };
constexpr u16 RX_HANDLE = 1;

using RxHandler = bool (*)(u32 event);

struct Rx {
    RxHandler state;
    u8 start_req[6];
    u8 block_req[8];
    u16 info_a, info_b;
    RxBlockRecord block;
    u32 end_reason;
} g_rx;

bool rx_stopped(u32 e);
bool rx_start_requested(u32 e);
bool rx_started(u32 e);
bool rx_block_requested(u32 e);
bool rx_cancelling(u32 e);
bool rx_start_pending(u32 e);

void send_start(void) {
    dsp_send_cmd96(g_rx.start_req);
    g_rx.state = rx_start_requested;
}

void send_cancel(void) {
    u8 cancel[2];
    be16_put(cancel, RX_HANDLE);
    dsp_send_cmd98(cancel);
    g_rx.end_reason = 2;
    g_rx.state = rx_cancelling;
}

void rx_end(void) {
    g_rx.state = rx_stopped;
    cp_conv_on_rx_iface_event(1);
}

bool rx_stopped(u32 e) {
    switch (e) {
    case RX_START: send_start(); return true;
    case RX_ERROR: case RX_ENDED: return true;
    default: return false;
    }
}

bool rx_start_requested(u32 e) {
    switch (e) {
    case RX_STARTED:
        g_rx.state = rx_started;
        cp_p25sig_ops().dispatch_unit(g_rx.info_a, g_rx.info_b);
        return true;
    case RX_CANCEL: send_cancel(); return true;
    case RX_ERROR: g_rx.end_reason = 0; g_rx.state = rx_cancelling; return true;
    case RX_ENDED: rx_end(); return true;
    default: return false;
    }
}

bool rx_started(u32 e) {
    switch (e) {
    case RX_START: send_start(); return true;
    case RX_CANCEL: send_cancel(); return true;
    case RX_BLOCK:
        dsp_send_cmd97(g_rx.block_req);
        g_rx.state = rx_block_requested;
        return true;
    case RX_ERROR: g_rx.end_reason = 0; g_rx.state = rx_cancelling; return true;
    case RX_ENDED: rx_end(); return true;
    default: return false;
    }
}

bool rx_block_requested(u32 e) {
    switch (e) {
    case RX_RECEIVED:
        g_rx.state = rx_started;
        cp_p25sig_ops().handle_block(&g_rx.block);
        return true;
    case RX_CANCEL: send_cancel(); return true;
    case RX_ERROR: g_rx.end_reason = 0; g_rx.state = rx_cancelling; return true;
    case RX_ENDED: rx_end(); return true;
    default: return false;
    }
}

bool rx_cancelling(u32 e) {
    switch (e) {
    case RX_START: g_rx.state = rx_start_pending; return true;
    case RX_STARTED: case RX_RECEIVED: case RX_ERROR: return true;
    case RX_ENDED:
        g_rx.state = rx_stopped;
        if (g_rx.end_reason != 1) {
            cp_conv_on_rx_iface_event(g_rx.end_reason);
        }
        return true;
    default: return false;
    }
}

bool rx_start_pending(u32 e) {
    switch (e) {
    case RX_CANCEL: g_rx.end_reason = 2; g_rx.state = rx_cancelling; return true;
    case RX_STARTED: case RX_RECEIVED: case RX_ERROR: return true;
    case RX_ENDED: send_start(); return true;
    default: return false;
    }
}

void rx_feed(u32 event) {
    if (g_rx.state == nullptr) {
        g_rx.state = rx_stopped;
    }
    const DspRxState before = dsp_rx_state();
    if (!g_rx.state(event)) {
        evlog_record(DSP_RX_EVLOG_REFUSED, __builtin_return_address(0), event,
                     static_cast<u32>(before));
    }
}

// ---------------------------------------------------------------------------------------------
// Transmit side.

enum : u32 { TX_START = 0, TX_CANCEL = 1, TX_BLOCK = 2, TX_STARTED = 3, TX_CONFIRMED = 4,
             TX_ERROR = 5, TX_ENDED = 6, TX_DEFERRED = 7 };

using TxHandler = bool (*)(u32 event);

struct Tx {
    TxHandler state;
    DspTxStartValues start;
    u16 restart;
    u8 block_req[40];
    u32 end_reason;
} g_tx;

bool tx_idle(u32 e);
bool tx_start_requested(u32 e);
bool tx_deferred(u32 e);
bool tx_cancelling(u32 e);
bool tx_started(u32 e);
bool tx_block_requested(u32 e);
bool tx_ending(u32 e);

void tx_send_start(u16 restart) {
    u8 rec[14];
    const u16 fields[7] = {1, g_tx.start.a, g_tx.start.b, g_tx.start.c, restart, g_tx.start.d,
                           g_tx.start.e};
    for (u32 i = 0; i < 7; ++i) {
        be16_put(rec + 2 * i, fields[i]);
    }
    dsp_send_cmd99(rec);
    g_tx.state = tx_start_requested;
}

void tx_send_cancel(void) {
    u8 rec[2];
    be16_put(rec, 1);
    dsp_send_cmd101(rec);
}

// A cancel in Started or Block requested is taken only for these start values.
bool tx_cancel_allowed(void) { return g_tx.start.c == 3 || g_tx.start.b == 12; }

bool tx_idle(u32 e) {
    switch (e) {
    case TX_START: tx_send_start(0); return true;
    case TX_ERROR: case TX_ENDED: return true;
    default: return false;
    }
}

bool tx_start_requested(u32 e) {
    switch (e) {
    case TX_CANCEL: tx_send_cancel(); g_tx.state = tx_cancelling; return true;
    case TX_STARTED: g_tx.state = tx_started; cp_tx_on_started(0); return true;
    case TX_ERROR: g_tx.state = tx_ending; return true;
    case TX_ENDED: return true;
    case TX_DEFERRED: g_tx.state = tx_deferred; cp_tx_on_started(1); return true;
    default: return false;
    }
}

bool tx_deferred(u32 e) {
    switch (e) {
    case TX_CANCEL: tx_send_cancel(); g_tx.end_reason = 3; g_tx.state = tx_ending; return true;
    case TX_ERROR: g_tx.state = tx_ending; return true;
    default: return false;
    }
}

bool tx_cancelling(u32 e) {
    switch (e) {
    case TX_CANCEL: return true;
    case TX_STARTED: g_tx.state = tx_started; cp_tx_on_started(0); return true;
    case TX_ERROR: g_tx.state = tx_ending; return true;
    case TX_ENDED: g_tx.state = tx_idle; cp_tx_on_ended(2); return true;
    case TX_DEFERRED: g_tx.state = tx_deferred; cp_tx_on_started(1); return true;
    default: return false;
    }
}

bool tx_started(u32 e) {
    switch (e) {
    case TX_START: tx_send_start(1); return true;
    case TX_CANCEL:
        if (!tx_cancel_allowed()) {
            return false;
        }
        tx_send_cancel();
        g_tx.state = tx_cancelling;
        return true;
    case TX_BLOCK: dsp_send_cmd100(g_tx.block_req); g_tx.state = tx_block_requested; return true;
    case TX_ERROR: g_tx.state = tx_ending; return true;
    case TX_ENDED: g_tx.state = tx_idle; cp_tx_on_ended(1); return true;
    default: return false;
    }
}

bool tx_block_requested(u32 e) {
    switch (e) {
    case TX_CANCEL:
        if (!tx_cancel_allowed()) {
            return false;
        }
        tx_send_cancel();
        g_tx.state = tx_cancelling;
        return true;
    case TX_CONFIRMED: g_tx.state = tx_started; cp_tx_on_block_request(); return true;
    case TX_ERROR: g_tx.state = tx_ending; return true;
    case TX_ENDED: return true;
    default: return false;
    }
}

bool tx_ending(u32 e) {
    switch (e) {
    case TX_ERROR: return true;
    case TX_ENDED: g_tx.state = tx_idle; cp_tx_on_ended(g_tx.end_reason); return true;
    default: return false;
    }
}

bool tx_feed(u32 event) {
    if (g_tx.state == nullptr) {
        g_tx.state = tx_idle;
    }
    const DspTxState before = dsp_tx_state();
    if (!g_tx.state(event)) {
        evlog_record(DSP_TX_EVLOG_REFUSED, __builtin_return_address(0), event,
                     static_cast<u32>(before));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Receive timing.

struct Timing {
    u16 current = DSP_RX_TIMING_DEFAULT;
    u16 test = DSP_RX_TIMING_DEFAULT;
    u16 b = 0, c = 0, d = 0;
} g_timing;

void timing_send(u16 value) {
    if (value != g_timing.current) {
        g_timing.current = value;
        dsp_send_cmd103(value);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void dsp_rx_start(u16 value, u8 flag) {
    be16_put(g_rx.start_req, RX_HANDLE);
    be16_put(g_rx.start_req + 2, value);
    g_rx.start_req[4] = flag;
    g_rx.start_req[5] = 0;
    cp_p25sig_ops().log_dsp_rx(P25SIG_DSP_RX_START_REQ, RX_HANDLE, 0);
    rx_feed(RX_START);
}

void dsp_rx_block_req(u16 block, u16 deliver, u16 last) {
    be16_put(g_rx.block_req, 1);
    be16_put(g_rx.block_req + 2, block);
    be16_put(g_rx.block_req + 4, static_cast<u16>(deliver ^ 1));  // the DSP's discard flag
    be16_put(g_rx.block_req + 6, last);
    g_rx.block.block = block;
    cp_p25sig_ops().log_dsp_rx(P25SIG_DSP_RX_BLOCK_REQ, block, RX_HANDLE);
    rx_feed(RX_BLOCK);
}

void dsp_rx_cancel(void) {
    cp_p25sig_ops().log_dsp_rx(P25SIG_DSP_RX_CANCEL_REQ, RX_HANDLE, 0);
    rx_feed(RX_CANCEL);
}

void dsp_rx_on_start_cnf(const u8 *rec) {
    const u16 handle = be16_get(rec);
    const u16 result = be16_get(rec + 2);
    cp_p25sig_ops().log_dsp_rx(P25SIG_DSP_RX_START_CNF, result, 0);
    if (result == 3 || result == 5) {
        return;
    }
    if (result != 0) {
        rx_feed(RX_ERROR);
        return;
    }
    if (handle != RX_HANDLE) {
        cp_p25sig_ops().log_dsp_rx(P25SIG_DSP_RX_HANDLE_MISMATCH, RX_HANDLE, handle);
        evlog_record(DSP_RX_EVLOG_HANDLE, __builtin_return_address(0), RX_HANDLE, handle);
    }
    g_rx.info_a = be16_get(rec + 4);
    g_rx.info_b = be16_get(rec + 6);
    rx_feed(RX_STARTED);
}

void dsp_rx_on_block_cnf(const u8 *rec) {
    const u16 result = be16_get(rec);
    cp_p25sig_ops().log_dsp_rx(P25SIG_DSP_RX_BLOCK_CNF, result, 0);
    std::memcpy(g_rx.block.data, rec + 2, sizeof g_rx.block.data);
    switch (result) {
    case 0: g_rx.block.status = 0; rx_feed(RX_RECEIVED); return;
    case 12: g_rx.block.status = 2; rx_feed(RX_RECEIVED); return;
    case 13: g_rx.block.status = 1; rx_feed(RX_RECEIVED); return;
    case 3: evlog_record(DSP_RX_EVLOG_RESULT3, __builtin_return_address(0), 24, 0); return;
    case 5: return;
    default: rx_feed(RX_ERROR); return;
    }
}

void dsp_rx_on_end(void) { rx_feed(RX_ENDED); }

DspRxState dsp_rx_state(void) {
    if (g_rx.state == rx_start_requested) return DspRxState::START_REQUESTED;
    if (g_rx.state == rx_started) return DspRxState::STARTED;
    if (g_rx.state == rx_block_requested) return DspRxState::BLOCK_REQUESTED;
    if (g_rx.state == rx_cancelling) return DspRxState::CANCELLING;
    if (g_rx.state == rx_start_pending) return DspRxState::START_PENDING;
    return DspRxState::STOPPED;
}

u32 dsp_tx_start(const DspTxStartValues *rec) {
    g_tx.start = *rec;
    return tx_feed(TX_START) ? 1 : 0;
}

u32 dsp_tx_block(const u16 *p) {
    be16_put(g_tx.block_req, 1);
    be16_put(g_tx.block_req + 2, p[0]);
    for (u32 i = 0; i < 18; ++i) {
        be16_put(g_tx.block_req + 4 + 2 * i, p[1 + i]);
    }
    return tx_feed(TX_BLOCK) ? 1 : 0;
}

void dsp_tx_cancel(void) { tx_feed(TX_CANCEL); }

void dsp_tx_on_start_cnf(const u8 *rec) {
    switch (be16_get(rec + 2)) {
    case 0: tx_feed(TX_STARTED); return;
    case 3: evlog_record(DSP_TX_EVLOG_RESULT3, __builtin_return_address(0), 28, 0); return;
    case 5: g_tx.end_reason = 3; tx_feed(TX_ERROR); return;
    case 11: tx_feed(TX_DEFERRED); return;
    default: g_tx.end_reason = 0; tx_feed(TX_ERROR); return;
    }
}

void dsp_tx_on_block_cnf(const u8 *rec) {
    switch (be16_get(rec + 2)) {
    case 0: tx_feed(TX_CONFIRMED); return;
    case 3: evlog_record(DSP_TX_EVLOG_RESULT3, __builtin_return_address(0), 29, 0); return;
    default: g_tx.end_reason = 0; tx_feed(TX_ERROR); return;
    }
}

void dsp_tx_on_end(void) { tx_feed(TX_ENDED); }

DspTxState dsp_tx_state(void) {
    if (g_tx.state == tx_start_requested) return DspTxState::START_REQUESTED;
    if (g_tx.state == tx_deferred) return DspTxState::DEFERRED;
    if (g_tx.state == tx_cancelling) return DspTxState::CANCELLING;
    if (g_tx.state == tx_started) return DspTxState::STARTED;
    if (g_tx.state == tx_block_requested) return DspTxState::BLOCK_REQUESTED;
    if (g_tx.state == tx_ending) return DspTxState::ENDING;
    return DspTxState::IDLE;
}

void dsp_rx_timing_set(u32 on, u32 ms) {
    g_timing.test = on != 0 ? static_cast<u16>(ms * DSP_RX_SYMBOLS_PER_S / 1000)
                            : DSP_RX_TIMING_DEFAULT;
    timing_send(g_timing.test);
}
void dsp_rx_timing_clear(void) { timing_send(0); }
void dsp_rx_timing_use_b(void) { timing_send(g_timing.b); }
void dsp_rx_timing_use_c(void) { timing_send(g_timing.c); }
void dsp_rx_timing_use_d(void) { timing_send(g_timing.d); }
void dsp_rx_timing_config_b(u16 v) { g_timing.b = v; }
void dsp_rx_timing_config_c(u16 v) { g_timing.c = v; }
void dsp_rx_timing_config_d(u16 v) { g_timing.d = v; }
void dsp_rx_timing_reset(void) {
    g_timing.current = DSP_RX_TIMING_DEFAULT;
    g_timing.b = 0;
    g_timing.c = 0;
}
u16 dsp_rx_timing_current(void) { return g_timing.current; }

void dsp_rxtx_reset(void) {
    g_rx = {};
    g_rx.state = rx_stopped;
    g_tx = {};
    g_tx.state = tx_idle;
    g_timing = {};
}
