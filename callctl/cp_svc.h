// callctl/cp_svc.h: the call-processing services. They run, one at a time and in order of
// arrival, the channel operations the P25 layer asks for:
//   kind 0  select a configured channel through the channel manager
//   kind 1  lend the channel to an upper client through radio channel control
//   kind 2  claim the physical-channel session with a full channel request
//   kind 3  claim the session for receive only
//   kind 4  set the transmit frequency
// Each service ends with exactly one completion: (1, 0) done, (0, code) failed or superseded
// (code 2). A service blocked by the measurement sequencer, a busy protocol mode or a CP job
// retries every 100 ms; the eighth attempt's refusal stops the radio (fatal: kind in bits 0-7,
// last result in 8-15, waiting services in 16-19; aux the blocker's state word). At most 8
// services wait; a ninth takes the place of the oldest waiting one, which ends superseded (0, 2),
// and is recorded (CP_SVC_EVLOG_WAIT_FULL: the oldest's kind, the new one's).
//
// Calls: the CP task.
#pragma once
#include "callctl/sess.h"
#include "platform/types.h"

using CpSvcCompletion = void (*)(u32 ok, u32 detail);

enum : u32 { CP_SVC_SELECT = 0, CP_SVC_LEND = 1, CP_SVC_CLAIM = 2, CP_SVC_CLAIM_RX = 3,
             CP_SVC_TX_FREQ = 4 };
constexpr u32 CP_SVC_WAITING_MAX = 8;
constexpr u32 CP_SVC_ATTEMPTS = 8;
constexpr u32 CP_SVC_RETRY_MS = 100;
// Last start results.
enum : u32 { CP_SVC_BLOCK_TX_ABORTED = 0x80, CP_SVC_BLOCK_SEQUENCER = 0x81, CP_SVC_BLOCK_JOB = 0x82 };

// The upper client of a lent channel (kind 1).
struct UpperClientOps {
    ChannelRequest *(*get_request)(void);
    void (*about_to_activate)(ChannelRequest *request);
    void (*result)(u32 ok, u32 detail, ChannelRequest *request);
    void (*release)(ChannelRequest *request);
    void (*ended)(ChannelRequest *request);
};

// Parameter records (each fits in 15 words).
struct CpSvcSelect {          // kind 0
    u16 channel;
    CpSvcCompletion done;
    u8 flag;
    u8 analogue;
};
struct CpSvcLend {            // kind 1
    const UpperClientOps *client;
};
struct CpSvcClaim {           // kind 2
    u32 type;
    u32 channel_mode;
    u32 rx_frequency;
    u8 rx_option1;
    u8 rx_option2;
    // The request's fields from the transmit-present flag through the cancel callback.
    u8 tx_present;
    u32 tx_frequency;
    u32 tx_level;
    u32 tx_context;
    u8 tot_enable;
    u16 tot_period_s;
    u8 reminder_period_s;
    u16 penalty_period_s;
    SessAdmissionFn admission;
    SessCancelFn cancel;
    u16 channel;
    CpSvcCompletion done;
    u32 hold;
};
struct CpSvcClaimRx {         // kind 3
    u32 type;
    u32 channel_mode;
    u32 rx_frequency;
    u32 rx_options;           // option 1 in bits 0-7, option 2 in bits 8-15
    CpSvcCompletion done;
    u32 hold;
};
struct CpSvcTxFreq {          // kind 4
    u32 tx_frequency;
    CpSvcCompletion done;
    u32 hold;
};

u32 cp_svc_submit(u32 kind, const void *params);
void cp_svc_init(void);
u32 cp_svc_tx_matches(u32 frequency);
u32 cp_svc_channel_differs(u32 rx, u32 flag, u32 tx, u32 type);
u32 cp_svc_busy(void);
void cp_svc_finish(u32 ok, u32 detail);

enum : s32 {
    CP_SVC_EVLOG_NOT_RUNNING = 5120,  // an end with no running service (ok, detail)
    CP_SVC_EVLOG_LEND_PENDING = 5121, // a lending while a client is pending (0, 0)
    CP_SVC_EVLOG_CLAIM_ACTIVE = 5122, // a direct claim while one is active (kind, 0)
    CP_SVC_EVLOG_NO_REQUEST = 5123,   // an operation with a missing or foreign request (op, 0)
    CP_SVC_EVLOG_NO_CLAIM = 5124,     // a claim operation without an active claim (op, 0)
    CP_SVC_EVLOG_WAIT_FULL = 5125,    // a ninth waiting service: the oldest gave way (kind, kind)
};

// For tests.
struct CpSvcView {
    u8 attempt;
    u32 kind;
    u32 last_result;
    u32 waiting;
    u8 claim_active;
};
CpSvcView cp_svc_view_for_tests(void);
void cp_svc_reset_for_tests(void);
