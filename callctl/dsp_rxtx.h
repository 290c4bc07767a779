// callctl/dsp_rxtx.h: the DSP receive and transmit interface of the CP task. P25 data units
// arrive block by block: the receive side asks the DSP to start (command 96), asks for each block
// (97) and cancels (98); the DSP confirms the start (opcode 23), delivers each block (24) and
// reports the end of reception (25). The transmit side mirrors it: start (99), one request per
// block (100), cancel (101); the DSP confirms (28, 29) and reports the end (30). Each side is a
// state machine held as a pointer to its state's handler; a handler takes an event number and
// returns whether it accepted it (a refused event changes nothing). Beside them: the DSP's
// receive timing value (command 103).
//
// Block requests: the caller names the block class, whether the block is to be delivered and
// whether it is the last; the DSP's record carries a discard flag, the deliver flag XOR 1.
//
// Calls: the CP task only. The confirmations reach it as the DSP opcode receivers (P25 state).
#pragma once
#include "platform/types.h"

// Receive side.
enum class DspRxState : u8 { STOPPED, START_REQUESTED, STARTED, BLOCK_REQUESTED, CANCELLING,
                             START_PENDING };
void dsp_rx_start(u16 value, u8 flag);
void dsp_rx_block_req(u16 block, u16 deliver, u16 last);
void dsp_rx_cancel(void);
void dsp_rx_on_start_cnf(const u8 *rec);  // opcode 23: {handle, result, a, b}
void dsp_rx_on_block_cnf(const u8 *rec);  // opcode 24: {result, nine words}
void dsp_rx_on_end(void);                 // opcode 25
DspRxState dsp_rx_state(void);

// Transmit side.
enum class DspTxState : u8 { IDLE, START_REQUESTED, DEFERRED, CANCELLING, STARTED,
                             BLOCK_REQUESTED, ENDING };
struct DspTxStartValues {
    u16 a, b, c, d, e;
};
// Each answers 1 when the transmit side took the request, 0 when its state refused it (recorded).
u32 dsp_tx_start(const DspTxStartValues *rec);
u32 dsp_tx_block(const u16 *p);           // p[0] the unit's DUID, then 18 words of one octet
void dsp_tx_cancel(void);
void dsp_tx_on_start_cnf(const u8 *rec);  // opcode 28: {u16, result}
void dsp_tx_on_block_cnf(const u8 *rec);  // opcode 29: {u16, result}
void dsp_tx_on_end(void);                 // opcode 30
DspTxState dsp_tx_state(void);

// Receive timing (command 103, sent only when the value changes).
void dsp_rx_timing_set(u32 on, u32 ms);
void dsp_rx_timing_clear(void);
void dsp_rx_timing_use_b(void);
void dsp_rx_timing_use_c(void);
void dsp_rx_timing_use_d(void);
void dsp_rx_timing_config_b(u16 v);
void dsp_rx_timing_config_c(u16 v);
void dsp_rx_timing_config_d(u16 v);
void dsp_rx_timing_reset(void);
u16 dsp_rx_timing_current(void);

constexpr u16 DSP_RX_TIMING_DEFAULT = 100;
constexpr u32 DSP_RX_SYMBOLS_PER_S = 4800;

enum : s32 {
    DSP_RX_EVLOG_REFUSED = 3420,      // a receive event refused (event, state)
    DSP_RX_EVLOG_RESULT3 = 3421,      // a receive confirmation with result 3 (opcode, 0)
    DSP_RX_EVLOG_HANDLE = 3422,       // RxStartCnf handle mismatch (expected, received)
    DSP_TX_EVLOG_REFUSED = 3423,      // a transmit event refused (event, state)
    DSP_TX_EVLOG_RESULT3 = 3424,      // a transmit confirmation with result 3 (opcode, 0)
};

// For tests: both machines back to their first state, timing to its defaults.
void dsp_rxtx_reset(void);
