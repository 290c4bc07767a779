// serial/sci_diag.h: the diagnostic status sources: the user interface's measurement, frequency
// and status-word requests, the raw "TxRx:" and periodic "D:" lines on the serial command
// interface's port, the signal value and level the application interface reads, and the timed
// hold sequence on output line 52.
//
// Calls: the PERS task (the timers post their expiries to it); the reads from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// What the sources read of the radio, wired at start; a null entry reads as "no value" (0 for
// the words).
struct DiagOps {
    u32 (*personality)(void);
    u32 (*active_mode)(void);            // the active session mode
    u32 (*rx_frequency)(void);           // Hz
    u32 (*tx_frequency)(void);           // Hz
    u32 (*metric_b)(void);               // the DSP's second receive measurement
    u32 (*quality_capped)(u32 cap);      // the receive quality, capped
    u32 (*rf_flag)(void);
    u32 (*network_type)(void);
    u32 (*sub_mode)(void);
    u32 (*link_state_class)(void);       // the trunking link's state class
    // The test conditions of 0x1CE7: the identity service's test start (conditions 0 to 5) and
    // stop (the callback runs once the radio is back to normal operation, at once when no test
    // runs); the claim of the P25 mode session (kind 1) or the channel session (kind 2) through
    // call control; the registration-assigned identity is in use; personality 2's receive
    // measurement reporting on or off.
    void (*test_start)(u32 condition);
    void (*test_stop)(void (*done)(void));
    void (*claim_session)(u32 kind);
    u32 (*assigned_id_in_use)(void);
    void (*rx_measurement)(u32 on);
    // The system-management log: start (0, or 1 when the engine is not initialised), stop, and
    // its state (1 active).
    u32 (*smlog_start)(void);
    void (*smlog_stop)(void);
    u32 (*smlog_active)(void);
};
void diag_set_ops(const DiagOps *ops);

// No-value markers.
constexpr u16 DIAG_NONE_VALUE = 0xFFFF;
constexpr u16 DIAG_NONE_B = 0xB0FF;
constexpr u16 DIAG_NONE_C = 0xF0FF;
constexpr s16 DIAG_NO_SIGNAL = -32768;

// The request 0x1CE5: request type in word 0, the period (ms) in the u16 after it. Types 6, 10,
// 11 and unknown ones are answered with 0x1CE6 (28 bytes) to the requester; 23 writes the
// "TxRx:" line; 24 starts (period above 0) or stops (period 0) the "D:" lines.
constexpr MessageId DIAG_MSG_REQUEST = 0x1CE5;
constexpr MessageId DIAG_MSG_REPLY = 0x1CE6;
constexpr u32 DIAG_REPLY_BYTES = 28;
void diag_request(const TaskMessage *message);

// The start (sub-code 0) and stop (1) of a test condition, message 0x1CE7 (condition in word
// 0): 0 to 5 start the identity service's test; 7 and 8 claim the P25 mode session or the
// channel session unless the assigned identity is in use; 0 and 3 on stop return to mode 1
// (diag_mode_restore); 6 switches personality 2's receive measurement reporting; 25, 26 and 27
// set or clear the report enables of the value, metric b and metric c (26 also switches the
// receive measurement reporting in personality 2).
constexpr MessageId DIAG_MSG_TEST = 0x1CE7;
void diag_start_request(const TaskMessage *message);
void diag_stop_request(const TaskMessage *message);

// Message 0x1C83: the signal value (s16 at 22) and its text (at 25, 10 characters kept).
constexpr MessageId DIAG_MSG_SIGNAL = 0x1C83;
void diag_set_signal_value(const TaskMessage *message);

// The return to mode 1 once the current test has ended.
void diag_mode_restore(void);

// Message 0x1D41 (request type in word 0): 1 starts the system-management log (result flag 1
// when its engine is not initialised), 2 stops it, 3 reports its state (1 active, 2 inactive);
// every request is answered with 0x1D42 (24 bytes: the request's two id bytes, the platform and
// sub-id codes, u32 type, u32 result flag, u32 state) to the PERS task.
constexpr MessageId DIAG_MSG_SMLOG = 0x1D41;
constexpr MessageId DIAG_MSG_SMLOG_REPLY = 0x1D42;
void diag_smlog_request(const TaskMessage *message);
void diag_post_smlog_reply(const TaskMessage *request, u32 type, u32 result, u32 state);

// Message 0x281D: posts 0x2C02 (12 bytes) to the PERS task, answered on the interface with 'q'.
void diag_post_2c02(u8 a, u8 b);

u16 diag_metric_b(void);
u16 diag_metric_c(void);
u32 diag_status_word(void);
u8 sci_status_level_percent(void);  // 0..100, 255 none
s16 sci_status_rssi(void);          // dBm, DIAG_NO_SIGNAL none

// The lines, written unframed on the interface's port.
void diag_send_d_report(u16 value, u16 metric_b, u16 metric_c);
void diag_send_txrx_report(u32 tx_hz, u32 rx_hz);
// Formats them (for the writers above and the tests); returns the length.
u32 diag_format_d_line(char *out, u32 size, u16 value, u16 metric_b, u16 metric_c);
u32 diag_format_txrx_line(char *out, u32 size, u32 tx_hz, u32 rx_hz);
void diag_periodic_report(void);

// The hold sequence on output line 52.
constexpr u32 HOLD_LINE = 52;
constexpr u32 HOLD_RESTART_MS = 180'000;
constexpr u32 HOLD_PAUSE_MS = 70'000;
constexpr MessageId HOLD_MSG_STATE = 0x1C65;   // word 0: 10 on, 11 off; word 1: the hold flag
constexpr MessageId HOLD_MSG_SECOND = 0x1438;  // one byte 0, at the second expiry
// Reads the hold time (0x1EC06, s) and flag (0x1EC07); when both are read and the time is not
// 0, registers hold_listener through add_listener (the PERS start-up listeners; a refusal is
// recorded). true when registered.
bool hold_init(bool (*add_listener)(void (*listener)(u32 event)));
// The hold time and flag as the configuration would give them.
void hold_configure(u32 hold_ms, u32 flag);
// The PERS start-up listener: events 24 (restart), 27 (start) and 30 (stop).
void hold_listener(u32 event);
u32 hold_line_level(void);  // the last level posted for line 52 (0xFF none)
u32 hold_state_on(void);

// Class 0 of the interface's 'w' (sub-code, data length, data): subs 0 and 1 ('1' starts, '0'
// ends test condition 0 or 3, then 0x2C56 or 0x2C55 to the PERS task; condition 0 does not start
// during a call: 5); sub 2 the "TxRx:" line; sub 3 (three '0'/'1' flags, four hex digits: the
// "D:" period in 10 ms) conditions 25 to 27 and the "D:" lines, nothing while the serial data
// interface is active; subs 4 and 7 the test switch; other subs 1. Bad data 3; a period above
// 65535 ms 3.
struct SciPortContext;
u32 sci_w_cp(SciPortContext *context, u32 sub, u16 length, const char *data);

// Event lines.
enum : s32 {
    HOLD_EVLOG_REGISTER = 90,  // the listener could not be registered
};

// For tests: the module forgotten (timers deleted).
void diag_reset_for_tests(void);
