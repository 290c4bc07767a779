// ui/engine/ui_call_alert.h: call alert and reminder timing on the current control head.
//
// The call alert: a call of certain kinds reaching the home screen in operating state 6 starts a
// kind's UI event, holds the backlight and, with a timeout in the call record, ends itself after
// that many seconds and tells the radio side (0x1C28). The reminder cycle: while a head has a
// pending entry, a call flag or a request of kind 3, reminder events 140 and 141 repeat on a
// timer: 7 s, 3 s, then the period the radio side gave (0x1C82).
//
// Calls: the engine task only; the timers' alarms only post deferred calls.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The call record fields the call alert reads (offsets in the record; words big-endian).
namespace ui_call_alert_record {
constexpr u32 FLAGS = 24;      // u32: bit 3 no event, bit 4 event A, bit 5 event B
constexpr u32 KIND = 28;       // u32
constexpr u32 TIMEOUT_S = 50;  // u16: seconds, 0 none
constexpr u32 VARIANT = 53;    // u8
constexpr u32 BYTES = 54;
}  // namespace ui_call_alert_record

constexpr u32 UI_CALL_ALERT_NONE = 205;           // no event
constexpr MessageId UIMSG_CALL_ALERT_TIMEOUT = 0x1C28;  // 12 bytes, to the PERS task

// The call alert. A kind outside the table comes from the radio side: recorded (bounded) and
// ignored.
void ui_call_alert_start(const u8 *record);
void ui_call_alert_stop(void);
void ui_call_alert_end(void);    // stop, then UI event 82
void ui_call_alert_reset(void);  // flag and event cleared, then stop (operation start)
void ui_call_alert_set(u8 flag);  // 0x1C4B
u8 ui_call_alert_active(void);
u32 ui_call_alert_event_get(void);

// The reminder cycle.
void ui_reminder_restart(u8 index, u32 restart);
void ui_reminder_period_set(u16 ms);
void ui_reminder_step(u32 restart);
u32 ui_reminder_phase_get(void);
u32 ui_reminder_timer_running(void);  // 1 while the reminder's timer runs
void ui_request_text_message(const TaskMessage *message);  // 0x1CF5
u8 ui_req_flag_get(void);  // byte 12 of the last 0x1CF5
u8 ui_req_flag_op_state_2(void);
void ui_call_alert_reset_for_tests(void);

enum : s32 {
    UI_CALL_ALERT_EVLOG_KIND = 9242,  // (kind, 0): a call alert of a kind without events
};

