// callctl/rfctl.h: radio channel control. It switches the RF section between receiving and
// transmitting for the CP task, is protocol mode 0 (P25 conventional chains to it), and claims
// the physical-channel session (callctl/sess.h) on behalf of one upper client at a time (the
// channel manager or the call-processing services). Its receive/transmit machine drives the RF
// layer's channel objects and tells a registered channel observer about each step; it keeps the
// transmitter-keyed flag, the narrowband test of frequencies, the signal-strength average while
// the receive gate is open, the RF supervision's diagnostics records and the posted setters.
// The arbitration of transmit requests is callctl/rfctl_tx.h.
//
// Receive/transmit machine (i: ignored, r: ignored with an event record):
//   state \ event             0 RF done 1 tx req 2 tx end 3 ended 4 rx restart 5 sq open 6 sq closed 8 start
//   0 Receiving, sq open         r        5        r        r        8          i         2         r
//   1 Transmitting               r        r        6        r        6          r         i         r
//   2 Receiving                  i        5        r        r        8          0         i         r
//   4 Receiver off               r        5        r        r        8          i         i         r
//   5 Transmit start             1        r        6        r        r          r         i         r
//   6 Transmit stop              7        r        r        r        r          r         i         r
//   7 Transmit ended             r        r        r        2        r          r         i         r
//   8 Receive start              2        r        r        r        i          i         i         r
//   9 Start-up                   4        r        r        r        r          r         i         r
//   10 Initial                   r        r        r        r        r          r         i         9
//
// Calls: rfctl_post_* and rfctl_tx_keyed from any task; everything else in the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct SessionClientOps;  // callctl/sess.h

// The state-notification table: slot n is called when the machine enters the state named.
// A channel observer has the same seven slots; each gets the value its forwarding step passes.
struct RfStateOps {
    u32 (*rx_start)(u32 value);        // 8 Receive start
    u32 (*receiving)(u32 value);       // 2 Receiving
    u32 (*squelch_open)(u32 value);    // 0 Receiving, squelch open
    u32 (*tx_start)(u32 value);        // 5 Transmit start
    u32 (*transmitting)(u32 value);    // 1 Transmitting
    u32 (*tx_ended)(u32 value);        // 7 Transmit ended
    u32 (*tx_stop)(u32 value);         // 6 Transmit stop
};

enum : u32 {
    RFCTL_RX_SQ_OPEN = 0,
    RFCTL_TRANSMITTING = 1,
    RFCTL_RECEIVING = 2,
    RFCTL_RX_OFF = 4,
    RFCTL_TX_START = 5,
    RFCTL_TX_STOP = 6,
    RFCTL_TX_ENDED = 7,
    RFCTL_RX_START = 8,
    RFCTL_STARTUP = 9,
    RFCTL_INITIAL = 10,
};
enum : u32 {
    RFCTL_EV_RF_DONE = 0,
    RFCTL_EV_TX_REQUEST = 1,
    RFCTL_EV_TX_END = 2,
    RFCTL_EV_TX_ENDED = 3,
    RFCTL_EV_RX_RESTART = 4,
    RFCTL_EV_SQ_OPEN = 5,
    RFCTL_EV_SQ_CLOSED = 6,
    RFCTL_EV_START = 8,
};

constexpr u32 RFCTL_GUARD_MS = 80;
constexpr u32 RFCTL_RSSI_PERIOD_MS = 500;
constexpr s16 RFCTL_RSSI_FLOOR = -1200;

// Messages.
constexpr MessageId RFCTL_MSG_RF_DONE = 0x1000;       // to the CP task: an RF step completed
constexpr MessageId RFCTL_MSG_TX_ENDED = 0x1005;      // to the CP task
constexpr MessageId RFCTL_NOTE_LOCK_LOST = 0x0C04;    // to PERS
constexpr MessageId RFCTL_NOTE_LOCK_REGAINED = 0x0C05;
constexpr MessageId RFCTL_NOTE_TX_ENDED = 0x0C06;     // byte 0
constexpr MessageId RFCTL_NOTE_TX_STATE = 0x0C07;     // two bytes: cap not below the row, 0
constexpr MessageId RFCTL_NOTE_SUPERVISION = 0x0C0C;  // 12 bytes: the supervision value

// Once, in the CP task's late start: mode 0, the transmit arbitration, the transmission timers,
// the session, then the machine (Initial -> Start-up; Receiver off sends 0x105C once).
void rfctl_init(void);

// The session proxy: claim or release the session for one upper client. 1 while another upper
// client is pending; else the session's answer (0 taken).
u32 rfctl_claim(const SessionClientOps *ops);
u32 rfctl_release(const SessionClientOps *ops);

void rfctl_set_observer(const RfStateOps *ops);
// Radio channel control's forwarding table: a request that claims the session directly carries
// it, so the channel observer still hears every step.
const RfStateOps *rfctl_forward_ops(void);
void rfctl_clear_observer(void);

// 1 when the frequency may only be used with the narrow channel mode 0. No frequency is held to
// it in this radio: always 0.
u32 rfctl_freq_narrowband_only(u32 hz);
// The RF-control test flag: 1 while the transmitter is keyed; the test commands answer 4 (33:
// "Already in Tx Mode") while it is set.
u8 rfctl_tx_keyed(void);
// The subaudible encoder's transmit hook: the DSP's transmit report of a tone (type 1) or code
// (type 2) ends the transmission's request 11 or 12 with the reported value.
void rfctl_subaud_tx_report(u32 type, u32 value);
// fn(1) runs once the transmitter is keyed (at once when it is). 1 stored or run; 0 when another
// function waits (recorded).
u32 rfctl_when_tx_ready(void (*fn)(u32 keyed));
// 1 Receiving with squelch open, 2 Transmitting, 0 Receiving, 3 Transmit start, 4 otherwise.
u32 rfctl_state(void);

// Events into the machine.
void rfctl_request_tx(void);
void rfctl_request_tx_plain(void);
void rfctl_request_tx_prepared(void);
void rfctl_end_tx(void);
u32 rfctl_restart_rx(void);  // 0 without effect while the mode is busy
void rfctl_rf_done(void);
void rfctl_guard_pause(void);
void rfctl_guard_resume(void);
void rfctl_release_prepared_tx(void);
void rfctl_on_squelch(u32 state);  // the squelch control's states: 1 open, 2 closed

// Posted setters.
void rfctl_post_retune(u32 mode, u32 frequency);
void rfctl_post_rx_frequency(u32 hz);
void rfctl_post_tx_frequency(u32 hz);
void rfctl_post_squelch(u32 kind, u32 level);
void rfctl_post_sync(void);
void rfctl_post_rx_activity(const u32 *state);  // the receive gate's client: 1 open, 0 closed
// The serial data interface's K setting (flag 1 for 'R', mode 0 to 2), kept by the CP task.
void rfctl_post_k_setting(u32 flag, u32 mode);

// The RF supervision's three reports (IO_HI): the supervision value (posted on to the CP task),
// the activity value and the third value.
void rfctl_sup_value(u32 value);
void rfctl_sup_activity(u32 value);
void rfctl_sup_third(u32 value);

// CP messages 0x0801..0x0804, 0x1000 (when no channel manager takes it) and the transmit
// arbitration's ids; 1 when the message was one of them.
u32 rfctl_handle_message(TaskMessage *message);

// Event lines (aux1, aux2).
enum : s32 {
    RFCTL_EVLOG_STEP = 8810,       // an event the state does not expect (state, event)
    RFCTL_EVLOG_OBSERVER = 8811,   // an observer replaced another (0, 0)
    RFCTL_EVLOG_TX_READY = 8812,   // a second tx-ready function while one waits (0, 0)
    RFCTL_EVLOG_RX_RESULT = 8820,  // a receive result routed with a record (code, status)
    RFCTL_EVLOG_TX_RESULT = 8821,  // a transmit result routed with a record (code, status)
    RFCTL_EVLOG_GUARD = 8830,      // the guard expired outside Transmit stop (state, 0)
    RFCTL_EVLOG_PROXY = 8840,      // a session proxy mismatch (0, 0)
    RFCTL_EVLOG_NO_UPPER = 8841,   // the proxy was asked with no upper client (slot, 0)
    RFCTL_EVLOG_RESTART = 8850,    // a receive restart refused while the mode is busy (0, 0)
    RFCTL_EVLOG_SQUELCH = 8860,    // an unexpected squelch kind, taken as 1 (kind, 0)
    RFCTL_EVLOG_NO_REQUEST = 8870, // mode 0 activated without a request (0, 0)
};

// For tests.
struct RfctlView {
    u32 state;
    u8 keyed;
    u8 tx_pending;
    u8 sampling;
    s16 rssi_average;
    u32 guard_remaining_ms;
    u32 k_flag;  // the serial data interface's K setting
    u32 k_mode;
};
RfctlView rfctl_view_for_tests(void);
void rfctl_reset_for_tests(void);
