// radio_hw/rf_rxchan.h: receive channel objects and the RF request arbiter that puts one of them
// on the receiver, and the DSP's receive profiles for the channel type.
//
// The arbiter serves two clients against the FPGA's receive sequencer: the primary receive
// channel (radio channel control, the calibrations, signalling and instrumentation) and the job
// channel of the CP task's job queue, which takes the receiver over and hands it back. It keeps
// one request active and one pending and decides each new request by the table below (rows: the
// target of the pending request when there is one, else of the active one; 0 accept, 1 refuse
// {6, 4}, 2 refuse {6, 5}); a newer acceptable request displaces a pending one {7, 5}.
//
//                primary start  primary stop  job start  job stop
//   0 idle             0              1           0          1
//   1 primary          0              0           0          1
//   2 job              2              2           0          0
//
// Calls: rf_rxchan_create, rf_rxchan_invalidate, the getters and the rf_post_* operations from
// any task (the posts run the work in IO_HI, and every callback runs in IO_HI: it must post on
// to its own task); everything else in IO_HI or at RF start-up. The object pool is guarded by
// the pool lock (a short scheduler-lock section), so creators in different tasks never share
// an object.
#pragma once
#include "platform/types.h"

constexpr u32 RF_CHANNEL_MAGIC = 0x13578642;  // receive and transmit channel objects alike
constexpr u32 RF_RXCHAN_POOL = 10;

// The five parameters of a receive channel, kept together as one 16-byte block.
struct RfRxParams {
    u32 frequency;  // Hz; 0 = none
    u32 type;       // channel type: selects the receive profile
    u32 sub_index;  // 0..8 selects a receive sub-index; above 8 (RF_RX_SUB_KEEP) keeps the one in use
    u8 harmonic;    // FPGA bank register 14 bit 18
    u8 bit16;       // FPGA bank register 14 bit 16
    u8 spare[2];
};
static_assert(sizeof(RfRxParams) == 16);
constexpr u32 RF_RX_SUB_MAX = 8;
constexpr u32 RF_RX_SUB_KEEP = 10;
// Flags of rf_rxchan_configure.
constexpr u32 RF_RXCHAN_FLAG_HARMONIC = 1u << 0;
constexpr u32 RF_RXCHAN_FLAG_BIT16 = 1u << 1;

struct RfRxChannel;  // opaque: a handle is a pointer into the pool

// A request's answer (code, status):
//   {0, 0} completed, the receive sequencer reached state 1 (path off)
//   {3, 0} completed, state 2 or 5 (receiving); also the state-2 waiter's answer
//   {6, 4} / {6, 5} refused by the arbiter's table
//   {7, 5} a pending request displaced by a newer one
//   {8, 0} / {8, 1} configuration done / invalid handle
//   {9, 1} invalid handle; {9, 7} no frequency (primary start only)
struct RfRxRequestResult {
    RfRxChannel *object;
    u32 code;
    u32 status;
};
enum : u32 {
    RF_RX_DONE_IDLE = 0,
    RF_RX_DONE_ON = 3,
    RF_RX_REFUSED = 6,
    RF_RX_DISPLACED = 7,
    RF_RX_CONFIGURED = 8,
    RF_RX_INVALID = 9,
};
// params: the parameter block of a configuration answer, else null. Both borrowed.
using RfRxCallback = void (*)(const RfRxRequestResult *result, const RfRxParams *params);
// The channel hook: (frequency, 0) whenever a receive channel is configured.
using RfChanHook = void (*)(u32 frequency, u32 direction);

// Channel objects.
RfRxChannel *rf_rxchan_create(const RfRxParams *params);  // null when all ten are in use
void rf_rxchan_invalidate(RfRxChannel *channel);           // gives the object back
// Posts the new parameters to IO_HI: the setup is rebuilt there and callback (may be null) gets
// {8, 0} or {8, 1} with the parameter block. flags: RF_RXCHAN_FLAG_*.
void rf_rxchan_configure(RfRxChannel *channel, RfRxCallback callback, u32 frequency, u32 type,
                         u32 sub_index, u32 flags);
// The frequency of a valid handle, else of the current channel, else 0.
u32 rf_rxchan_get_frequency(const RfRxChannel *channel);
// IO_HI: the configuration step itself (the work of rf_rxchan_configure); 0 for an invalid handle.
u32 rf_rxchan_set_params(RfRxChannel *channel, const RfRxParams *params);
// The reference offset the handle's setup was built with; 0 for an invalid handle.
s32 rf_rxchan_get_ref_offset(const RfRxChannel *channel);
void rf_set_chan_hook(RfChanHook hook);
// IO_HI: puts the channel's receive image into the spare receive bank and makes it active, unless
// it is the current channel unchanged.
void rf_rxchan_apply(RfRxChannel *channel);

// Event lines (aux1, aux2).
enum : s32 {
    RF_ARB_EVLOG_PATH_PRIMARY = 416,   // the receive path did not switch on for the primary channel
    RF_ARB_EVLOG_PATH_JOB = 428,       // ... for the job channel
    RF_ARB_EVLOG_PATH_OFF = 440,       // ... did not switch off
    RF_ARB_EVLOG_ACTION_IDLE = 529,    // no action for (target, kind): the request is dropped
    RF_ARB_EVLOG_ACTION_BUSY = 562,
    RF_ARB_EVLOG_ACTION_PENDING = 599,
    RF_ARB_EVLOG_WAITER = 1508,        // a second state-2 waiter: dropped
    RF_ARB_EVLOG_PROFILE_CFG = 1509,   // the receive profile words are missing: defaults used
};

// Requests; the callback (may be null) gets an RfRxRequestResult in IO_HI.
void rf_post_chan_request(RfRxChannel *channel, RfRxCallback callback);  // primary start
void rf_post_chan_release(RfRxChannel *channel, RfRxCallback callback);  // primary stop
void rf_post_job_request(RfRxChannel *channel, RfRxCallback callback);   // job start
void rf_post_job_release(RfRxChannel *channel, RfRxCallback callback);   // job stop
// One waiter for the receive sequencer's state 2: answered {null, 3, 0}. A second waiter while
// one is registered is recorded and dropped.
void rf_post_rx_state2_wait(RfRxCallback callback);
// IO_HI: decides a request of kind 0..3 (primary start, primary stop, job start, job stop) by the
// table above; the kind entry of the posts above has set the client's flag and handle.
void rf_arbiter_submit(u32 kind, RfRxChannel *handle, RfRxCallback callback);
u32 rf_fpga_reg5_state_is2(void);  // 1 when the receive sequencer state reads 2
u32 rf_fpga_reg5_state_is1(void);

// The receive sequencer's events, posted by the FPGA interrupt to IO_HI (payload unused):
// state 1, states 2 and 5, state 3 (busy).
void rf_arbiter_on_rx_state1(void *unused);
void rf_arbiter_on_rx_state2(void *unused);
void rf_arbiter_on_rx_state3(void *unused);

// Receive profiles: 8 words, 0..3 for DSP command 8 and 4..7 for DSP command 9, one pair per
// profile 0..3, loaded at RF start-up from the configuration.
constexpr u32 RF_RX_PROFILES = 4;
constexpr u16 RF_RX_SUB_CMD8_WORD = 10085;  // command 8's word while a sub-index is in use
void rf_rx_profile_load(void);
u16 rf_rx_profile_word(u32 index);  // word 0..7; 0 above
// Profile of a channel type: type 1 by the frequency's band class (3 or 1), type 2 gives 2,
// others 0.
u32 rf_rx_profile_for_type(u32 type, u32 frequency);
void rf_rx_profile_apply(u32 profile, u32 sub);  // commands 150 and 8; nothing out of range
void rf_rx_profile_select(u32 type, u32 frequency);
void rf_rx_profile_select_sub(u32 type, u32 sub, u32 frequency);
void rf_set_rx_subindex(u32 sub);
void rf_rxchan_set_type(u32 type, u32 frequency);
void rf_rxchan_set_type_sub(u32 type, u32 sub, u32 frequency);
void rf_send_profile_word(u32 index);  // command 9 with word 4 + index (index <= 3)

// RF start-up and stop.
void rf_arbiter_init(void);
void rf_arbiter_stop(void);

// Re-arms the receiver's level reporting: threshold reporting off, level output 0 to 0,
// threshold bit reporting on.
void rf_rx_rearm(void);
// 1 while the transmit/receive sequencer's hold mask is not 0 (a calibration or a transmit
// inhibit holds the RF section).
u32 rf_hold_active(void);

// Instrumentation on the current channel: each writes the active receive bank and the channel's
// image, strobes the bank register 14 load, and answers 1, or 0 without a current channel.
u32 rf_chan_set_harmonic(u32 on);
u32 rf_chan_set_harmonic_from_raster(void);
u32 rf_chan_set_bit16(u32 on);
u32 rf_chan_set_fpga_value(u32 value);
u32 rf_chan_get_fpga_value(u32 *value);

// For tests: the arbiter's state.
struct RfArbiterView {
    u8 busy;
    u8 start;
    u32 active_target;
    const RfRxChannel *active;
    u8 pending_valid;
    u32 pending_target;
    const RfRxChannel *pending;
    u8 seq_busy;
    const RfRxChannel *current;
};
RfArbiterView rf_arbiter_view_for_tests(void);
