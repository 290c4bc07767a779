// features/feat_alarm.h: the emergency's alarm cycle and its acknowledged-alarm procedure, as the
// emergency controller and the transmit session drive them.
//
// The alarm cycle repeats an attempt at the profile's interval while an emergency is active:
// each attempt posts status 3, runs the P25 emergency alarm procedure, opens a timed
// transmission as a CP operation (value 10), optionally sends data messages and asks for a
// location report, and closes with the result message 0x1D1C. After the profile's number of
// attempts (mode 2) the cycle ends or goes on to a follow-up phase.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : u32 {
    FEAT_ALARM_IDLE = 0,
    FEAT_ALARM_CONFIGURED = 1,
    FEAT_ALARM_ATTEMPT = 2,
    FEAT_ALARM_TX_STARTED = 3,
    FEAT_ALARM_DATA_MESSAGE_1 = 4,
    FEAT_ALARM_DATA_AFTER_1 = 5,
    FEAT_ALARM_DATA_MESSAGE_3 = 6,
    FEAT_ALARM_AWAIT_TX_END = 7,
    FEAT_ALARM_LOCATION = 8,
    FEAT_ALARM_FINAL_DATA = 9,
    FEAT_ALARM_ATTEMPT_DONE = 10,
    FEAT_ALARM_NEXT_ATTEMPT = 11,
    FEAT_ALARM_INTERVAL = 12,
    FEAT_ALARM_FOLLOW_UP = 13,
    FEAT_ALARM_FOLLOW_UP_WAIT = 14,
    FEAT_ALARM_FOLLOW_UP_SUSPENDED = 15,
    FEAT_ALARM_SUSPENDED = 16,
    FEAT_ALARM_RESUMING = 17,
    FEAT_ALARM_ENDING = 18,
};

constexpr MessageId FEAT_ALARM_MSG_RESULT = 0x1D1C;  // EmergencyAlarmResultMessage, 16 bytes
constexpr u32 FEAT_ALARM_RESULT_BYTES = 16;
constexpr u32 FEAT_ALARM_TX_VALUE = 10;              // the transmission's operation value
constexpr u32 FEAT_ALARM_COUNTED_BITS = 0x408004;    // a result with these counts as an attempt
constexpr u8 FEAT_ALARM_NO_OP = 6;
constexpr u8 FEAT_ALARM_NO_DATA = 6;

enum : s32 {
    FEAT_ALARM_EVLOG_STATE = 999,      // an operation in a state that does not expect it (state, mode)
    FEAT_ALARM_EVLOG_NO_DATA = 367,    // no data status at the start: no data message 1, no location
};

// What the cycle reaches of the P25 application, the service side, the location side and the
// audio side (system/ wires it). Missing entries: the value named.
struct FeatAlarmOps {
    u8 (*data_status_available)(void);   // 0: the data status is not available
    u8 (*network_kind_6)(void);          // 0: the data status channel's network is of kind 6
    u8 (*location_enabled)(void);        // 0: field 0x12D03 of the network's location profile
    u8 (*held_request_start)(void);      // 0: the service client holds nothing
    void (*p25_alarm_start)(void);       // the P25 emergency alarm procedure; missing: the
                                         // transmission may start at once
    void (*p25_alarm_over)(void);        // nothing
    u8 (*data_channel_free)(u32 cls);    // 0
    u8 (*send_data_message)(u32 type);   // the data id; FEAT_ALARM_NO_DATA when none was sent
    u8 (*send_text_message)(u16 target); // likewise (kind 3)
    u32 (*network_type)(void);           // 3: trunked
    u8 (*net_mode_one)(void);            // 0
    u8 (*location_ready)(void);          // 0: GPS or the report service off
    u8 (*request_location)(void (*done)(void));  // 0 when no report was asked
    void (*emergency_route)(void);       // nothing
    void (*audio_route_event)(u32 kind, u32 route);  // nothing
};
void feat_alarm_set_ops(const FeatAlarmOps *ops);

// Alarm cycle.
void feat_alarm_reset(void);
void feat_alarm_start(void);
// Stops the cycle; true when it is idle afterwards (the caller then feeds its next event). When
// it must wait for its transmission's release, the release's answer feeds the controller (10)
// and the cleanup sequence (3).
bool feat_alarm_stop(void);
bool feat_alarm_idle(void);
void feat_alarm_continue(void);
void feat_alarm_suspend(u32 hold);
void feat_alarm_resume(void);
// The open transmission's operation slot, 6 when none; *waiting: 1 while it is held and the
// attempt waits for it to start.
u32 feat_alarm_open_query(u32 *waiting);
void feat_alarm_on_timer_a(void);  // PERS message 0x1417
void feat_alarm_on_timer_b(void);  // PERS message 0x1418
void feat_alarm_tx_begin(void);
void feat_alarm_tx_started(u32 id);
void feat_alarm_tx_result(u32 id, u32 ignored, u32 *result);
void feat_alarm_tx_finished(void);
u8 feat_alarm_data_done(u8 id);
u8 feat_alarm_data1_done(u8 id);
void feat_alarm_decide(void);
void feat_alarm_followup_expired(void);
// The P25 emergency alarm procedure ended its alarm without a transmission (result word).
void feat_alarm_p25_ended(u32 result);
u32 feat_alarm_state(void);
u32 feat_alarm_attempts(void);

// Acknowledged-alarm procedure: repeats an alarm towards the emergency target (a call alert on a
// network in mode one, else a request through the radio services) until it is acknowledged or
// the profile's attempts are used up.
enum : u32 {
    FEAT_ACKALARM_IDLE = 0,
    FEAT_ACKALARM_STARTING = 1,
    FEAT_ACKALARM_SENDING = 2,
    FEAT_ACKALARM_ANSWERED = 3,
    FEAT_ACKALARM_WAITING = 4,
    FEAT_ACKALARM_PAUSED = 5,
    FEAT_ACKALARM_STOPPING = 6,
};
constexpr MessageId FEAT_ACKALARM_MSG_TIMER = 0x1416;  // the interval's expiry, 8 bytes
enum : s32 {
    FEAT_ACKALARM_EVLOG_PRECONDITION = 998,  // an operation in a state that does not allow it
};
// What the procedure reaches outside the features (system/ wires it; missing: the value named).
// The alarm request block handed to the radio services off network mode one.
struct FeatAlarmRequestBlock {
    u32 kind;           // 5
    u16 channel_value;  // the target channel's field 0x10520
    u8 a;               // 100 and 0 at each start, then as the radio services prepare them
    u8 b;
    u8 flags;           // top bit: the inverse of the emergency flags' bit 12
};

struct FeatAckAlarmOps {
    u8 (*net_mode_one)(void);          // 0
    u32 (*network_type)(void);         // 0 (3: trunked)
    u8 (*kind_class_7)(u16 channel);   // 0: the channel's system-kind class is 7
    // The call alert (the emergency alarm on the air); result(0) acknowledged, 2 refused, other
    // not acknowledged. Missing: refused.
    void (*send_callalert)(u32 flag, void (*result)(int));
    void (*stop_callalert)(void);      // nothing
    u8 (*refusal_final)(void);         // 1
    // The radio services' preparation of the alarm request for the target (filling the block's
    // two bytes): its context (missing: 0, the bytes left).
    u32 (*alarm_prepare)(u16 target, FeatAlarmRequestBlock *block);
    // The request through the radio services with the block, the resolved target and the context:
    // result(0) acknowledged, else failed. 0 when it was not sent. Missing: the procedure stops.
    u8 (*post_request)(void (*result)(u32 first_word), const FeatAlarmRequestBlock *block,
                       u16 resolved, u16 target, u32 context);
    u8 (*cp_event_pending)(void);      // 0
    // The network of a channel entry (the emergency's target), 0xFFFF when it has none; missing:
    // network 0.
    u16 (*channel_network)(u16 channel);
    u32 (*system_kind)(u16 network);   // the network's system kind; 0
    // Location reports after an answered attempt: field 0x12D03 of the network's location
    // profile (0 without one). Missing: 0.
    u8 (*report_location)(u16 network);
    u8 (*location_ready)(void);        // GPS and the report service on; 0
    // A location report whose completion calls done; 0 when none was asked (missing: 0).
    u8 (*request_location)(void (*done)(void));
};
void feat_ackalarm_set_ops(const FeatAckAlarmOps *ops);

void feat_ackalarm_reset(void);
void feat_ackalarm_start(void);
// Stops the procedure; true when it is idle afterwards (the caller feeds its next event).
bool feat_ackalarm_stop(void);
u32 feat_ackalarm_state_query(void);  // bit 0: starting
void feat_ackalarm_timer_expired(void);  // PERS message 0x1416
// Call control's pending-event state on (0x0C07) and off (0x0C06): the wait pauses and resumes.
void feat_ackalarm_pause_if_waiting(void);
void feat_ackalarm_resume(void);
void feat_appc_poll(void);
u8 feat_appc_get_state(void);
u32 feat_ackalarm_attempts_left(void);
u8 feat_ackalarm_just_started(void);
u32 feat_ackalarm_state(void);
u32 feat_ackalarm_attempts(void);
