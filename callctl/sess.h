// callctl/sess.h: the physical-channel session, the one owner of the radio's receive and transmit
// channel. A protocol layer (radio channel control, P25 conventional and trunked call processing,
// the channel manager, the scan engine, test commands) claims it with a ChannelRequest through its
// SessionClientOps; the session tunes the RF layer, switches the protocol mode (callctl/sess_mode.h),
// hands the channel from its previous owner to the new one and releases it again. Around that it
// keeps the channel values other components read, the transmit level cap, the transmission timers
// (time-out, pre-alert, penalty, reminder) and the fan-out of synthesizer lock changes.
//
// Machine (state by event; every cell not listed is an impossible step and fatal (state, event)):
//   0 Idle --claim--> 1 Requesting --RF done--> 2 Starting --started--> 3 Activating
//   --active--> 4 Established --claim--> 5 Deactivating --inactive--> 6 Releasing owner
//   --owner released--> 7 Stopping --stopped--> 8 Preparing --prepared--> 1 Requesting
//   (8 --release--> 9 Releasing channel --RF done--> 0 Idle; 1 --release--> 9).
//
// Calls: sess_lock_rx_changed, sess_lock_tx_changed and sess_post_* from any task (they post to
// the CP task); everything else in the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct RfStateOps;   // callctl/rfctl.h: the state-notification table of radio channel control
struct RfRxChannel;  // radio_hw/rf_rxchan.h
struct RfTxChannel;  // radio_hw/rf_txchan.h

// What a transmit admission asks the channel's owner (callctl/rfctl_tx.h submits it).
struct SessAdmissionQuery {
    u32 context;  // the request's transmit context word
    u32 type;     // the transmit request's type
    u8 arg;       // the submission's argument
    u8 check;     // 1 unless the request needs the inhibit token or is of type 9
    u8 zero;
};
// Answers: 0 admitted; 1..4 refused; anything else: the answer follows later through
// rfctl_post_admission_answer.
using SessAdmissionFn = u32 (*)(const SessAdmissionQuery *query);
using SessCancelFn = void (*)(void);

// Request types (the protocol mode of the requesting layer).
enum : u32 {
    SESS_TYPE_RFCTL = 0,
    SESS_TYPE_CONVENTIONAL = 1,
    SESS_TYPE_TRUNKING = 2,
    SESS_TYPE_FREE = 3,  // no mode is registered under it
    SESS_TYPE_NONE = 5,
};

// Owned by the client, which hands it out from get_request; the session keeps a reference while
// the claim lasts. A hand-over copies the whole record.
struct ChannelRequest {
    u32 type;                // SESS_TYPE_*
    u32 channel_mode;        // 0..3
    u16 channel_number;
    u16 spare;
    u32 rx_frequency;        // Hz
    u8 rx_option1;
    u8 rx_option2;
    u8 tx_present;           // 0: the transmit fields below are not read
    u32 tx_frequency;        // Hz
    u32 tx_level;            // 0..6
    u32 tx_context;          // the channel's transmit context word
    u8 tot_enable;
    u16 tot_period_s;
    u8 reminder_period_s;
    u16 penalty_period_s;
    SessAdmissionFn admission;
    SessCancelFn cancel;
    ChannelRequest *owner;        // the client points it at the request itself
    const RfStateOps *state_ops;  // installed by radio channel control while its mode is active
};

// A claimant's operations, in slot order; any may be null except get_request.
struct SessionClientOps {
    // Asked before the next RF request (fresh: 1 claim, 0 hand-over); non-zero: wait until idle.
    u8 (*defer_query)(u8 fresh);
    ChannelRequest *(*get_request)(void);
    void (*about_to_activate)(ChannelRequest *request);
    void (*claim_done)(ChannelRequest *request);
    // Asks the owner to give the channel up: 0 means it calls release_done() later; any other
    // value that it is free already.
    int (*release_request)(ChannelRequest *request, void (*release_done)(void));
    void (*claim_ended)(ChannelRequest *request);
};

enum : u32 { SESS_CLAIM = 0, SESS_RELEASE = 1, SESS_HANDOVER = 2 };
enum : u32 {
    SESS_IDLE = 0,
    SESS_REQUESTING = 1,
    SESS_STARTING = 2,
    SESS_ACTIVATING = 3,
    SESS_ESTABLISHED = 4,
    SESS_DEACTIVATING = 5,
    SESS_RELEASING_OWNER = 6,
    SESS_STOPPING = 7,
    SESS_PREPARING = 8,
    SESS_RELEASING_CHANNEL = 9,
};
// Answers of sess_claim.
enum : u32 { SESS_OK = 0, SESS_IN_TRANSITION = 1, SESS_MODE_BUSY = 2, SESS_NOT_ESTABLISHED = 3 };

constexpr u32 SESS_RX_SUB_INDEX = 10;  // the receive sub-index every session block carries
constexpr u32 SESS_CAP_DEFAULT = 2;

// Messages to the PERS task.
constexpr MessageId SESS_NOTE_TOT_PREALERT = 0x0C00;  // byte 0: 10 s before the time-out
constexpr MessageId SESS_NOTE_REMINDER = 0x0C01;      // byte 0
constexpr MessageId SESS_NOTE_TOT_EXPIRED = 0x0C02;   // byte 0
constexpr MessageId SESS_NOTE_PENALTY = 0x0C03;       // 12 bytes: value 0 started, 1 over
constexpr MessageId SESS_NOTE_LEVEL_CAP = 0x0C0F;     // byte 1 or 0
// Messages to the CP task itself (radio channel control turns them into 0x0C04 and 0x0C05).
constexpr MessageId SESS_MSG_LOCK_LOST = 0x0801;
constexpr MessageId SESS_MSG_LOCK_REGAINED = 0x0802;

void sess_init(void);
u32 sess_claim(u32 kind, const SessionClientOps *ops);
u32 sess_is_in_transition(void);
u32 sess_is_established(void);
u32 sess_is_idle(void);

// Getters.
u32 sess_get_rx_frequency(void);
u32 sess_get_tx_frequency(void);
u32 sess_get_channel_mode(void);
u32 sess_get_tx_level(void);  // the requested level
// Selects processing unit 0, the one this board has: nothing to switch.
void sess_select_mpu(void);
u32 sess_get_request_type(void);
u16 sess_get_channel_number(void);
u32 sess_get_tx_context(void);
SessAdmissionFn sess_get_admission_callback(void);
SessCancelFn sess_get_cancel_callback(void);
RfRxChannel *sess_get_rx_handle(void);
RfTxChannel *sess_get_tx_handle(void);
u32 sess_has_tx_frequency(void);

// Setters.
void sess_set_rx_frequency(u32 hz);
void sess_set_tx_frequency(u32 hz);
void sess_set_channel_mode(u32 mode, u32 frequency);
u32 sess_set_tx_level(u32 level);  // 1 (nothing changed) above 6, else 0
u32 sess_set_rx_option1(u32 on);
u32 sess_set_rx_option2(u32 on);
void sess_post_rf_power_normal(void);
u32 sess_tx_ready(void);  // the transmit channel's power level; 0: the transmitter is unusable

// Transmit level cap.
void sess_post_level_cap(void);
void sess_post_level_uncap(void);
u32 sess_capped_level(u32 level);
void sess_level_override(u32 level);
void sess_level_request(const TaskMessage *message);  // CP 0x180D
void sess_level_restore(u32 level);
void sess_level_override_clear(void);

// Transmission timers.
void sess_timers_init(void);
void sess_timers_load(const ChannelRequest *request);
void sess_timers_clear(void);
void sess_tot_start(void);
void sess_tot_stop(void);
u32 sess_tot_is_running(void);
u32 sess_tot_enabled(void);
void sess_reminder_control(u32 action);  // 0 request, 1 unrequest, 2 transmitting, 3 not
void sess_post_tot_mute(void);
void sess_post_tot_unmute(void);

// Lock fan-out: the lock detectors' subscribers (IO_HI) and the RF supervision's flags.
void sess_lock_rx_changed(const u32 *code);
void sess_lock_tx_changed(const u32 *code);
void sess_post_supervision_flags(u32 flags);

// Event lines (aux1, aux2).
enum : s32 {
    SESS_EVLOG_RX_HANDLE = 8520,   // no receive channel object could be had (0, 0)
    SESS_EVLOG_TX_HANDLE = 8521,   // no transmit channel object could be had (0, 0)
    SESS_EVLOG_REPLACED = 8530,    // a claim replaced a pending one (kind, 0)
    SESS_EVLOG_TYPE = 8540,        // a request type outside the table, taken as 0 (type, 0)
    SESS_EVLOG_START = 8550,       // the protocol mode did not start (mode, result)
    SESS_EVLOG_DEACTIVATE = 8560,  // a deactivation that did not answer "in progress" (result, 0)
    SESS_EVLOG_STOP = 8570,        // the protocol mode did not stop (mode, result)
    SESS_EVLOG_FREE_TYPE = 8580,   // a claim of the free type 3: no mode takes it (0, 0)
};

// For tests: the machine's state and what the RF layer was sent.
struct SessView {
    u32 state;
    u32 kind;
    u32 protocol_mode;
    u32 setup_requests;  // ChannelSetupRequests posted since the reset
    u32 last_rf_class;
    const ChannelRequest *owner;
    u32 rx_lock;
    u32 tx_lock;
    u32 combined_lock;
};
SessView sess_view_for_tests(void);
void sess_reset_for_tests(void);
