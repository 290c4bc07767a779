// services/chan_notify.h: the PERS side of channel moves: the commands that carry a data
// request's channel or scan list to call control (the CP task), the handlers of call control's
// notifications, which become events of the data request machine (services/dreq_machine.h), and
// the wait for a P25 registration that may follow a channel load.
//
// Calls: PERS task only. The personality handler calls the notification handlers with the whole
// message; a message shorter than its payload is recorded and dropped.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Commands to call control (task 6).
constexpr MessageId CP_MSG_LOAD_CHANNEL = 0x1800;     // 12: +8 u16 channel, +10 u8 flag, +11 u8 option
constexpr MessageId CP_MSG_LOAD_NONE = 0x1801;        // 12: +8 u8 0
constexpr MessageId CP_MSG_START_LIST_FLAGGED = 0x1822;  // 12: +8 u16 list, +10 u16 second target
constexpr MessageId CP_MSG_START_LIST = 0x1823;       // 12: +8 u16 list, +10 u16 second target
constexpr MessageId CP_MSG_RETURN_LIST = 0x1824;      // one byte 0
constexpr MessageId CP_MSG_LEAVE_LIST = 0x182B;       // one byte 0
constexpr MessageId CP_MSG_STOP_LIST = 0x182C;        // one byte 0
constexpr MessageId CP_MSG_RESUME_SCAN = 0x182D;      // 8: no payload
constexpr MessageId CP_MSG_HOME_REPORT = 0x184B;      // 20: +8 u32, +12 u32, +16 u16, +18 u8

// Notifications from call control.
constexpr MessageId PERS_MSG_CHANNEL_LOADED = 0x0C10;
constexpr MessageId PERS_MSG_LOAD_FAILED = 0x0C12;     // +8 u32 cause
constexpr MessageId PERS_MSG_LIST_STARTED = 0x0C17;    // 16: +8 u16 list, +10 u16 entry, +12 u16
constexpr MessageId PERS_MSG_LIST_FAILED = 0x0C18;     // 16: +8 u32, +12 u32 reason
constexpr MessageId PERS_MSG_RETURNED = 0x0C19;
constexpr MessageId PERS_MSG_LEFT = 0x0C1A;
constexpr MessageId PERS_MSG_LIST_STEP = 0x0C1B;
constexpr MessageId PERS_MSG_LINK_REPORT = 0x0C31;     // 20: +8 u32, +12 u32, +16 u16, +18 u8, +19 u8
constexpr MessageId PERS_MSG_ENTRY_NAME_REPORT = 0x2C00;  // 20, to PERS itself

constexpr u32 DREQ_REGISTRATION_WAIT_MS = 5000;

// Event lines.
enum : s32 {
    CHAN_NOTIFY_EVLOG_SHORT = 3101,    // a notification shorter than its payload (id, length)
    CHAN_NOTIFY_EVLOG_NO_SLOT = 3102,  // 0x0C19 or 0x0C1A while no scan slot is current (id, 0)
};

// Commands.
void dreq_send_load_channel(u16 channel, u8 flag, u8 option);
void dreq_send_load_none(void);
void dreq_start_list(u16 list, u16 second);
void dreq_send_home_report(u32 word1, u32 word2, u16 target, u8 flag);

// Notification handlers.
void dreq_on_load_done(TaskMessage *message);      // 0x0C10
void dreq_on_load_failed(TaskMessage *message);    // 0x0C12
void dreq_on_list_started(TaskMessage *message);   // 0x0C17
void dreq_on_list_failed(TaskMessage *message);    // 0x0C18
void dreq_on_returned_home(TaskMessage *message);  // 0x0C19
void dreq_on_left_home(TaskMessage *message);      // 0x0C1A
void dreq_on_list_step(TaskMessage *message);      // 0x0C1B
void dreq_relay_link_report(TaskMessage *message); // 0x0C31
// One entry for the personality handler: handles the ids above and answers true, else false.
bool chan_notify_handle(TaskMessage *message);

// The registration wait.
void dreq_on_registration_event(u32 event);
void dreq_on_registration_timeout(void);
void dreq_stop_registration_wait(void);
int sreq_svc_link_ready(void);

void dreq_follow_announced_group(void);
void dreq_finish_lone_base_start(void);

// The completions handed to the channel context: each posts its step as a deferred call to PERS.
void dreq_left_completion(u32);       // posts dreq_on_head_left
void dreq_returned_completion(u32);   // posts dreq_after_return

// Start: no registration wait (a timer of an earlier start is forgotten, not deleted).
void chan_notify_reset(void);
