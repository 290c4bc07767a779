// features/feat_emerg.h: the emergency controller. It orders the phases of an emergency (an
// optional countdown, preparation, the start procedure, the acknowledged alarm, the alarm cycle,
// the resumption of the held request, the end sequence) through a table-driven machine of 18
// states and 16 events, takes raise and cancel requests with their acceptance rules, keeps the
// emergency record and reports progress to the requester with the status message 0x1C89.
//
// Requests arrive as EmergencyRequest (UI message 0x1C88) from the application interface, the
// board's input lines, the P25 application services and the end sequence. A cancel is taken only
// from this unit itself, the line module, the application interface and the control heads the UI
// has registered; an action the controller does not know, and a refused request, are answered
// with a status. What the radio services, the UI and the board offer the controller reaches it
// through FeatEmergOps, registered at start by system/.
//
// Calls: the PERS task. The queries are plain reads.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : MessageId {
    FEAT_EMERG_MSG_REQUEST = 0x1C88,     // EmergencyRequest, 16 bytes: u32 action at 12
    FEAT_EMERG_MSG_STATUS = 0x1C89,      // EmergencyStatusMessage, 28 bytes
    FEAT_EMERG_MSG_TYPE = 0x1C87,        // EmergencyTypeMessage, 16 bytes
    FEAT_EMERG_MSG_ACCEPTED = 0x1413,    // event 0
    FEAT_EMERG_MSG_STARTED = 0x1414,     // event 3
    FEAT_EMERG_MSG_CLEANED = 0x1415,     // event 2
    FEAT_EMERG_MSG_ALARM_INTERVAL = 0x1417,
    FEAT_EMERG_MSG_ALARM_TX = 0x1418,
    FEAT_EMERG_MSG_NOT_GRANTED = 0x1419,
    FEAT_EMERG_MSG_GRANTED = 0x141A,
    FEAT_EMERG_MSG_MASK = 0x141B,        // 16 bytes: u32 mask at 8, u8 set at 12
    FEAT_EMERG_CP_MODE = 0x1802,         // 12 bytes: u8 on at 8, u8 alarm at 9
    FEAT_EMERG_CP_SETTING = 0x182E,      // 16 bytes: u32 selector at 8, u32 value at 12
};
constexpr u32 FEAT_EMERG_REQUEST_BYTES = 16;
constexpr u32 FEAT_EMERG_STATUS_BYTES = 28;

// EmergencyStatusMessage offsets.
enum : u32 {
    FEAT_EMERG_ST_CODE = 12,    // u32
    FEAT_EMERG_ST_16 = 16,      // u16 16
    FEAT_EMERG_ST_VALUE_A = 18, // u8
    FEAT_EMERG_ST_REASON = 20,  // u32
    FEAT_EMERG_ST_VALUE_B = 26, // u8
};

// Status codes.
enum : u32 {
    FEAT_EMERG_STATUS_ALARM = 0,
    FEAT_EMERG_STATUS_CALL = 1,
    FEAT_EMERG_STATUS_ENDED = 2,
    FEAT_EMERG_STATUS_ALARM_TX = 3,
    FEAT_EMERG_STATUS_FAILED = 4,
    FEAT_EMERG_STATUS_FAILED_VALUE = 5,
    FEAT_EMERG_STATUS_CYCLE_ACKED = 14,
    FEAT_EMERG_STATUS_CYCLE = 15,
    FEAT_EMERG_STATUS_COUNTDOWN = 19,
};

// Request types and sources.
enum : u32 {
    FEAT_EMERG_ALARM = 0,
    FEAT_EMERG_CALL = 1,
    FEAT_EMERG_CANCEL = 2,
};
constexpr u32 EMERG_SOURCE_CONFIRMED = 16;

// Machine states (the names of the phases).
enum : u32 {
    FEAT_EMERG_IDLE = 0,
    FEAT_EMERG_AWAIT_SERVICES_CLEAR = 1,
    FEAT_EMERG_PREPARING = 2,
    FEAT_EMERG_STARTING = 3,
    FEAT_EMERG_START_FAILED = 4,
    FEAT_EMERG_ACK_ALARM = 5,
    FEAT_EMERG_STOPPING_ACK_ALARM = 6,
    FEAT_EMERG_ALARM_PHASE_DONE = 7,
    FEAT_EMERG_WAITING = 8,
    FEAT_EMERG_ALARM_CYCLE = 9,
    FEAT_EMERG_STOPPING_ALARM_CYCLE = 10,
    FEAT_EMERG_AFTER_ALARM_CYCLE = 11,
    FEAT_EMERG_RESUME_HELD = 12,
    FEAT_EMERG_AFTER_RESUME = 13,
    FEAT_EMERG_CLEANUP = 14,
    FEAT_EMERG_ENDING = 15,
    FEAT_EMERG_ENTER_ALARM_CYCLE = 16,
    FEAT_EMERG_COUNTDOWN = 17,
};
constexpr u32 FEAT_EMERG_STATES = 18;
constexpr u32 FEAT_EMERG_EVENTS = 16;

// Record flags.
enum : u16 {
    FEAT_EMERG_F_0080 = 0x0080,  // the alarm was acknowledged
    FEAT_EMERG_F_0100 = 0x0100,
    FEAT_EMERG_F_0200 = 0x0200,
    FEAT_EMERG_F_SELECTED = 0x0400,
    FEAT_EMERG_F_REPORT = 0x0800,
    FEAT_EMERG_F_1000 = 0x1000,
    FEAT_EMERG_F_4000 = 0x4000,
    FEAT_EMERG_F_8000 = 0x8000,
};

struct EmergencyRecord {
    u32 requester_node;
    u32 requester_sub;
    u16 target_channel;
    u16 profile;  // 0xFFFF none
    u32 type;     // FEAT_EMERG_ALARM, _CALL, or 2 none
    u16 flags;
    u16 selected_value;  // 0xFFFF none
    u16 selected_extra;
    u32 end_behaviour;
    u32 reason;
    u8 alarm_report;
};

// What the radio services and the board offer the controller (a missing entry: the value named).
struct FeatEmergOps {
    u8 (*net_alarm_option)(void);             // 0: network option 0x11544 of the current network
    u32 (*countdown_ms)(void);                // the delay before an alarm; configuration 0x12631
    void (*group_release)(u32 node, u32 sub, u16 extra);  // nothing
    void (*p25_emergency_start)(void);        // nothing
    void (*p25_emergency_stop)(void);         // nothing
    void (*ids_emerg_hook)(void);             // nothing
    u8 (*held_request_start)(void);           // 0: nothing to start
    u8 (*head_registered)(u8 node);           // 0: no control head is registered
};
void feat_emerg_set_ops(const FeatEmergOps *ops);

// Entry points.
void feat_emerg_init(void);
void feat_emerg_feed(u32 event);
u8 feat_emerg_request(u32 type, u32 node, u32 sub, u32 source, u32 report);
u8 feat_emerg_is_active(void);
u32 feat_emerg_state(void);  // the machine's state (FEAT_EMERG_IDLE before its start)
u8 feat_emerg_is_ending(void);
u32 feat_emerg_get_type(void);
u8 feat_emerg_in_acknowledged_alarm(void);
u8 feat_emerg_procedure_not_at_step7(void);
u8 feat_emerg_is_starting(void);
void feat_emerg_post_status(u32 status, u8 value_a, u8 value_b, u32 reason);
void feat_emerg_on_request_msg(const TaskMessage *message);
void feat_emerg_on_service_msg(u32 word, u8 node, u8 sub);
void feat_emerg_on_mask_msg(const TaskMessage *message);
void feat_emerg_held_request_done(void);
u8 feat_emerg_net_alarm_option(void);
// The PERS task's handler for the emergency's own messages (0x1C88, 0x1413..0x141B); false when
// the id is not one of them.
bool feat_emerg_handle_message(const TaskMessage *message);

// The record and the service mask, for the phases of the emergency.
EmergencyRecord *feat_emerg_record(void);
void feat_emerg_reset_record(void);
void feat_emerg_set_event4_value(u8 value);

// For tests: the machine's state, and the status codes posted (the last eight, oldest first;
// the count of all).
u32 feat_emerg_state_for_tests(void);
u32 feat_emerg_statuses_for_tests(u32 *codes, u32 max);
