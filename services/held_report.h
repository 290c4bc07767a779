// services/held_report.h: the held report sender: one pending report record leaves after a
// hold-off, either at once through call control's request path or through the data request
// queue (the serial data interface's notices 0x2844 and 0x2845 choose). While a report waits on
// the direct path the PERS task hears 0x2C57 (waiting) and then 0x2C58 (no longer waiting).
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : u32 {
    HELD_REPORT_OFF = 0,
    HELD_REPORT_IDLE = 1,
    HELD_REPORT_READY = 2,
    HELD_REPORT_HOLDING = 3,
    HELD_REPORT_QUEUED = 4,
    HELD_REPORT_SENDING = 5,
};

enum : MessageId {
    HELD_REPORT_MSG_EXPIRED = 0x1412,  // the hold timer's expiry (8 bytes, to the PERS task)
    HELD_REPORT_MSG_DIRECT = 0x2844,   // send directly from now on
    HELD_REPORT_MSG_QUEUED = 0x2845,   // send through the data request queue from now on
};

enum : s32 {
    // A report that could not leave: no received record to forward, or call control took no
    // request (queued path, send value). The sender is idle again.
    HELD_REPORT_EV_NOT_SENT = 7324,
};

// The held-report hold of the application interface: database 2, field 0x26700 (u16, units of
// 100 ms). Read where a received message starts the hold.
constexpr u32 HELD_REPORT_FIELD_HOLD = 0x26700;

// Creates the timers that are missing and makes the sender idle (a queued request stays queued).
void held_report_init(void);
void held_report_stop(void);
// A report is ready: takes the report value (the channel the message came in on).
void held_report_ready(void);
// Holds the ready report for ms (without a hold timer the report is given up). When the hold
// ends and the report cannot leave (no received record, or call control refuses it), the
// sender records HELD_REPORT_EV_NOT_SENT and is idle again (0x2C58 on the direct path, the data
// request released on the queued path).
void held_report_hold(u32 ms);
// PERS messages 0x1412, 0x2844 and 0x2845.
void held_report_on_message(const TaskMessage *message);
// The data service sent the report.
void held_report_sent(void);
// Ends the queued request (data event kind 3).
void held_report_cancel(void);
void held_report_set_value(u16 value);
// The two hex digits after a leading 's' of a serial frame: 1 and *out, else 0 and *out 0.
u32 held_report_parse_value(const char *frame, u8 *out);
// The hold a received message starts: 100 ms times the configured hold, 100 ms when that is 0
// (or when database 2 is closed).
u32 held_report_hold_ms(void);

u32 held_report_state(void);
u16 held_report_value(void);
u32 held_report_uses_queue(void);
// Tests and restart: everything back to off, the timers deleted.
void held_report_reset(void);
