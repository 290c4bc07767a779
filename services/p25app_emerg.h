// services/p25app_emerg.h: the P25 side of the radio's emergency, in the PERS task.
// - The emergency state: the user's wish and the effective state, posted to call control as
//   message 0x1860; a state request is answered with 0x1C8A.
// - The emergency alarm: asks for channel access (priority 23), sends a location report and the
//   alarm, and repeats on the network's configured period until it is cancelled or ends; an
//   acknowledge from the network (key 0x20) does not stop the repeats.
// - The emergency call request: an emergency group call asked of the call-service providers (the
//   group-call slot, raised to precedence 24), retried every 200 ms within a 10 s window, with a
//   fall-back to the radio features' conventional emergency signalling.
// - While a call request is active, a maker message (key 0xA422) for the pending talkgroup is
//   reported to the UI side as 0x1C88 with code 2.
//
// Calls: the PERS task; registry handlers, timers and the arbiter only post deferred calls to it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// ---- emergency state --------------------------------------------------------------------------

u8 p25app_emergency_on(void);
u8 p25app_emergency_requested(void);
// mode 1 sets the wish, 0 clears it, 2 toggles it, other values leave it; then the effective
// state is posted and 0x1C8A answers the requester (node, sub) with the tag.
void p25app_emergency_set(u32 mode, u8 tag, u8 node, u8 sub);
// The PERS task's handler of 0x1C88 with code 5 (on) or 6 (off).
void p25app_emergency_set_from_request(const TaskMessage *request);
void p25app_emergency_post(u8 on);

// ---- emergency alarm --------------------------------------------------------------------------

enum : u32 {
    EMALARM_IDLE = 0,
    EMALARM_REQUESTING = 1,
    EMALARM_SENT = 3,
    EMALARM_ACKNOWLEDGED = 4,
    EMALARM_RESULT = 5,
    EMALARM_CANCELLED = 6,
};
constexpr u32 EMALARM_ACCESS_PRIORITY = 23;
constexpr u32 EMALARM_RESULT_TEXT_MAX = 33;
constexpr u16 EMALARM_DEFAULT_PERIOD_MS = 10000;  // also taken when the network's field is 0

void p25app_alarm_service_start(void);  // posted once by the P25 application start
// The alarm module's trigger: flag 1 starts, 0 cancels.
void p25app_alarm_trigger(u32 flag);
// One attempt of the emergency's alarm cycle: starts the alarm; the network's acknowledge hands
// the attempt to its timed transmission (feat_alarm_tx_begin), a result that comes first ends the
// attempt without one (feat_alarm_p25_ended). Each outcome is handed over once per attempt.
void p25app_emergency_alarm_start(void);
// The attempt is over: the alarm's repeats stop (a cancel).
void p25app_emergency_alarm_over(void);
// The result record (40 bytes: u32 value, u8 length, text of at most 33 bytes, terminated) ends
// the alarm.
struct EmergencyAlarmResult {
    u32 value;
    u8 length;
    char text[35];
};
static_assert(sizeof(EmergencyAlarmResult) == 40);
void p25app_alarm_result(const EmergencyAlarmResult *record);
// The location service's report status (registered by the service start; any task): while the
// alarm runs (states 1..6) its value and text (at most 33 bytes) end the alarm as its result.
struct LocReportStatus;
void p25app_alarm_report_status(const LocReportStatus *status);
EmergencyAlarmResult p25app_alarm_result_record(u32 value, const char *text);
u32 p25app_alarm_state(void);
u16 p25app_alarm_period_ms(void);
// The repeat period for the network's configured value: a value of 0 would repeat without pause,
// so the default period is taken for it.
u16 p25app_alarm_period_of(u32 configured_ms);

// ---- emergency call request -------------------------------------------------------------------

enum : u32 {
    EMCALL_IDLE = 0,
    EMCALL_STARTED = 1,
    EMCALL_RETRY_WAIT = 2,
    EMCALL_REQUESTED = 3,
    EMCALL_CONVENTIONAL = 4,
    EMCALL_FAILED = 5,
};
constexpr u32 EMCALL_WINDOW_MS = 10000;
constexpr u32 EMCALL_RETRY_MS = 200;

void p25app_emerg_call_prepare(void);
void p25app_emerg_call_start(void);
void p25app_emerg_call_end(void);
void p25app_emergency_stop(void);
u32 p25app_emerg_call_state(void);

// ---- messages (big-endian fields at these offsets from the start of the message) --------------

constexpr MessageId P25APP_MSG_EMERGENCY_STATE = 0x1860;  // 12 bytes to CP: byte 8 on/off
constexpr u32 P25APP_EMERGENCY_STATE_LEN = 12;
constexpr MessageId P25APP_MSG_EMERGENCY_ANSWER = 0x1C8A;  // 16 bytes to PERS
constexpr u32 P25APP_EMERGENCY_ANSWER_LEN = 16;
// 8 requester node, 9 requester sub, 10 own node, 11 the value 2, 12 requested state, 13 tag.
constexpr MessageId P25APP_MSG_EMERGENCY_NOTICE = 0x1C88;  // 16 bytes to PERS
constexpr u32 P25APP_EMERGENCY_NOTICE_LEN = 16;
// 8 and 10 own node, 12 u32 code (2: the maker message for the pending talkgroup; 5 on, 6 off).
constexpr MessageId P25APP_MSG_EMERGENCY_REPORTED = 0x1C72;  // 24 bytes to PERS
constexpr u32 P25APP_EMERGENCY_REPORTED_LEN = 24;
// 4 u32 0x7E, 8 and 10 own node, 9 and 11 the value 2, 16 u32 2.

// Event lines (aux1, aux2).
enum : s32 {
    P25APP_EVLOG_EMERGENCY_DB_CLOSED = 7102,  // a state request while the configuration is closed (mode, wish)
};

// For tests (PERS task): the state, the alarm and the call request as before their start.
void p25app_emerg_reset_for_tests(void);
