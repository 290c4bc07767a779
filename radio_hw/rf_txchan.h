// radio_hw/rf_txchan.h: transmit channel objects and the RF mode machine that switches the RF
// section between receive idle, receive on a channel, a prepared transmission and transmit, by
// driving the FPGA's transmit/receive sequencer; the sequencer's hold reasons and the transmit
// inhibit tokens; the sequencer controls on FPGA register 1.
//
// Request kinds: 0 release to receive idle, 2 receive on the channel, 3 prepare a transmission and
// hold it, 4 transmit. One request is active and one pending; a newer request displaces the
// pending one ({7, 8}, or {4, 0} when a prepare gives way to a transmit), and a transmit request
// for the channel whose prepare is running takes the prepared sequence over ({4, 0}).
//
// Calls: rf_chan_alloc, the getters and the request operations from any task (requests run in
// IO_HI, and every callback runs in IO_HI: it must post on to its own task); rf_chan_apply, the
// sequencer events and the rfseq_* controls in IO_HI or at RF start-up. The object pool is
// guarded by the pool lock (a short scheduler-lock section).
#pragma once
#include "platform/types.h"

constexpr u32 RF_TXCHAN_POOL = 10;

struct RfTxParams {
    u32 frequency;    // Hz; 0 = none
    u32 mode_index;   // selects the receive profile word sent with DSP command 9
    u32 power_level;  // 0..6
};

struct RfTxChannel;  // opaque: a handle is a pointer into the pool; objects are never returned

// A request's answer (code, reason):
//   {0, 0} release completed, receive reached   {0, 6} RF not available
//   {2, 0} sequence failed                        {3, 0} step completed
//   {3, 5} a transmit request ended by a step     {4, 0} a prepare taken over by a transmit
//   {5, 0} transmitter on                         {6, 7} release refused: nothing requested
//   {7, 8} a pending request displaced            {8, 2} release of a prepare: not prepared
//   {8, 8} another channel holds the RF           {9, 1} invalid handle
//   {9, 10} the channel has no frequency          {8, 0} / {8, 1} configuration done / invalid
struct RfModeResult {
    RfTxChannel *handle;
    u32 code;
    u32 reason;
};
// params: the parameters of a configuration answer, else null. Both borrowed.
using RfModeCallback = void (*)(const RfModeResult *result, const RfTxParams *params);

enum : u32 {
    RF_KIND_IDLE = 0,
    RF_KIND_RX = 2,
    RF_KIND_TX_PREPARE = 3,
    RF_KIND_TX = 4,
};
// The last sequencer event.
enum : u32 {
    RF_SEQ_RX_REACHED = 0,
    RF_SEQ_FAILED = 1,
    RF_SEQ_STEP_DONE_RX = 2,
    RF_SEQ_STEP_DONE = 3,
    RF_SEQ_TX_ON = 4,
};

struct RfTxStateReport {
    u8 on;          // 1 transmitter on, 0 receive reached
    u8 high_power;  // the current channel's power level is above 3
    u32 time_high;  // ms
    u32 time_low;
};
using RfTxStateHook = void (*)(const RfTxStateReport *report);
using RfFreqHook = void (*)(u32 frequency, u32 direction);  // (frequency, 1) on configuration

// Event lines (aux1, aux2).
enum : s32 {
    RF_MODE_EVLOG_KIND = 380,      // an active request of no known kind (kind, 0)
    RF_MODE_EVLOG_DISABLED = 391,  // sequencing disabled outside power mode 1 (kind, 0)
};

// Channel objects.
RfTxChannel *rf_chan_alloc(const RfTxParams *params);  // null when all ten are in use
void rf_chan_configure(RfTxChannel *channel, RfModeCallback callback, u32 frequency,
                       u32 mode_index, u32 power_level);
// IO_HI: the configuration step itself (the work of rf_chan_configure); 0 for an invalid handle.
u32 rf_chan_set_params(RfTxChannel *channel, const RfTxParams *params);
// New power level; reprogrammed at once on the current channel.
void rf_post_io_request(RfTxChannel *channel, RfModeCallback callback, u32 power_level);
// For a valid handle its value; else the current channel's; 0 without one.
u32 rf_chan_get_frequency(const RfTxChannel *channel);
u32 rf_chan_get_power_level(const RfTxChannel *channel);
u32 rf_chan_get_power_row(const RfTxChannel *channel);
s32 rf_chan_get_ref_offset(const RfTxChannel *channel);  // 0 for an invalid handle
// Instrumentation on a given channel: bank register 14 bits 0-7 of its transmit image. The
// getter answers 1 with the value, 0 for an invalid handle; the setter writes the image and, on
// the current channel, the active transmit bank, and answers 1 when written. The value holds
// until the channel is configured again.
u32 rf_chan_get_fpga_value_of(const RfTxChannel *channel, u32 *value);
u32 rf_chan_set_fpga_value_of(u32 value, RfTxChannel *channel);
// IO_HI: programs the channel unless it is the current clean channel.
void rf_chan_apply(RfTxChannel *channel);
// IO_HI: the current channel's mode index, and its profile word sent at once.
void rf_chan_set_mode_index(u32 mode_index);

// Mode requests; each ends in one call of the callback (may be null) with an RfModeResult.
void rf_request_tx(RfTxChannel *channel, RfModeCallback callback);          // kind 4
void rf_request_tx_prepare(RfTxChannel *channel, RfModeCallback callback);  // kind 3
void rf_request_tx_release(RfTxChannel *channel, RfModeCallback callback);  // kind 4 after 3
void rf_request_rx(RfTxChannel *channel, RfModeCallback callback);          // kind 2
void rf_request_idle(RfTxChannel *channel, RfModeCallback callback);        // kind 0
// While transmitting: prepare again and transmit again (power cut-back); restore: back to full
// power afterwards.
void rf_request_tx_cycle(u32 restore);

// The audio side of a receive or transmit step (any task that owns the audio path: the CP
// task). Receive: the receive participants, DSP command 5, the receive audio parameters
// (command 79), radio path mode 1. Transmit: the transmit participants, commands 4 and 6, radio
// path mode 2.
void rf_rx_audio_on(void);
void rf_tx_audio_on(void);
// The receive path again (after a transmission or a test tone): DSP command 5, the receive
// audio parameters, radio path mode 1. The two names serve the two kinds of caller.
void rf_enter_rx_path(void);
void rf_return_to_rx(void);
void audio_cp_participant_kick(void);  // re-arms call processing's audio participant
u32 rf_audio_cp_participant_ready(void);  // participant 8's ready flag
void rf_mode_init(void);
void rf_mode_suspend(void);
u32 rf_tx_on_time(void);  // low 32 bits of the last transmitter-on time (ms); 0 when none since
                          // the last request
void rf_set_freq_hook(RfFreqHook hook);
void rf_set_tx_state_hook(RfTxStateHook hook);

// The transmit/receive sequencer's events, posted by the FPGA interrupt to IO_HI.
void rf_seq_on_rx_reached(void *unused);
void rf_seq_on_tx_on(void *unused);
void rf_seq_on_step_done(void *unused);
void rf_seq_on_failed(void *unused);

// Transmit inhibit tokens: a token is RF_TX_TOKEN_NONE when none is held; while any is taken
// the sequencer holds (hold 2).
constexpr u8 RF_TX_TOKEN_NONE = 255;
constexpr u32 RF_TX_TOKENS = 32;
void rf_tx_inhibit_take(u8 *token);
void rf_tx_inhibit_give(u8 *token, u32 hold);
// Waits up to 50 ms (1 ms steps) for the sequencer to read state 1; 1 when it did.
u32 rf_wait_rx_idle(void);

// Sequencer hold reasons: FPGA register 1 bit 0 (run) is 1 only while the mask is 0.
enum : u32 {
    RFSEQ_HOLD_POWER_UP = 1,
    RFSEQ_HOLD_INHIBIT = 2,
    RFSEQ_HOLD_GIVEN = 4,
    RFSEQ_HOLD_START = 8,
};
void rfseq_hold_add(u32 mask);
void rfseq_hold_remove(u32 mask);
u32 rfseq_hold_mask(void);
void rfseq_reset(void);
void rfseq_power_up(void);
void rfseq_enable(void);
void rfseq_disable(void);
// These act only while sequencing is enabled and answer that flag.
u32 rfseq_start(u32 transmit, u32 released);
u32 rfseq_release_holds(void);
u32 rfseq_to_receive(void);
void rfseq_strobe_image(void);  // register 1 bit 9: load the current channel's bank values
void rfseq_strobe_power(void);  // register 1 bit 10
u32 rfseq_state(void);          // FPGA register 2 bits 0-2
u32 rf_fpga_reg2_state_is2(void);  // 1 while the sequencer reads state 2 (transmitting)
u32 rfseq_reg2_bit5(void);
u32 rfseq_reg2_bit6(void);
// The two 2-bit test fields of register 1 (bits 28-29, 30-31): set 1 or 2, read.
u32 rfseq_test_field_a_set(u32 value);
u32 rfseq_test_field_a_get(void);
u32 rfseq_test_field_b_set(u32 value);
u32 rfseq_test_field_b_get(void);

// Level outputs 3 and 4.
u32 rf_levels_zero(void);  // 1 when both were set to 0
// Level 4 := value, level 3 pulsed 1023 then 0, both zeroed after 60 ms and callback(result of
// rf_levels_zero) run once in IO_HI; 0 when a set failed.
u32 rf_level_pulse_test(u32 value, void (*callback)(u32 result));

// For tests: the machine's state.
struct RfModeView {
    u8 available;
    u8 busy;
    u8 start;
    u32 active_kind;
    const RfTxChannel *active;
    u8 pending_valid;
    u32 pending_kind;
    u32 requested_kind;
    const RfTxChannel *requested;
    u32 status;
    const RfTxChannel *current;
};
RfModeView rf_mode_view_for_tests(void);

// IO_HI, for the power rows and the cut-back: the current channel's parameters and image record
// (both null without a current channel), marking it for reprogramming at its next application,
// and the last sequencer event (RF_SEQ_...).
struct RfTxImageRecord;  // radio_hw/rf_txpower.h
void rf_chan_current_image(RfTxParams **params, RfTxImageRecord **record);
void rf_chan_mark_current_dirty(void);
u32 rf_seq_status(void);
