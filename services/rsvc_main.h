// services/rsvc_main.h: the radio-services main handler and the radio-state timers.
//
// rsvc_main_handle is the third stage of the PERS pre-processing: the radio services' start-up
// (0x2C2D), the start and personality reports of the start decision (0x2C2F, 0x2C30), the
// database notice with its 3000 ms hold-off, the inactivity timer and the activity notice
// throttle, and the notifications of the line module, timer profiles and list models.
//
// Inactivity timer: period = configured minutes (field 0x1220D) x 60000 - 10000 ms, off when 0.
// On expiry the UI is warned (0x1C68) and 10 s later told (0x1C66 with 3 or 0); an activity
// notice (0x1C04) starts the full period again.
//
// Activity throttle: at most one 0x1C04 every 750 ms; a notice inside the window is kept (the
// last one wins) and sent when the window ends.
//
// Calls: the PERS task; rsvc_activity_notice* and rsvc_activity_flush also from the UI engine
// task and the line module; the hold-off timer's expiry runs in the timer's context and only
// posts.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

enum : MessageId {
    RSVC_MSG_DB_CHANGED_A = 0x0401,
    RSVC_MSG_DB_CHANGED = 0x0402,
    RSVC_MSG_DB_CHANGED_B = 0x0403,
    RSVC_MSG_CP_DB_NOTICE = 0x1805,    // to the CP task, one byte 0
    RSVC_MSG_ACTIVITY = 0x1C04,        // 16 bytes: u32 activity value at 12
    RSVC_MSG_START_EVENT = 0x1C5C,     // 24 bytes
    RSVC_MSG_DB_NOTICE = 0x1C65,       // 20 bytes
    RSVC_MSG_IDLE_WARNING = 0x1C68,    // 20 bytes
    RSVC_MSG_EMERGENCY_LINE = 0x1C88,  // 16 bytes: u32 digital-input variant at 12
    RSVC_MSG_IDLE_EXPIRED = 0x2004,    // byte message from the inactivity timer
    RSVC_MSG_ACTIVITY_TIMER = 0x2005,  // from the activity timer
    RSVC_MSG_SERVICES_START = 0x2C2D,  // byte 8: the personality
    RSVC_MSG_SERVICES_STARTED = 0x2C2E,
    RSVC_MSG_START_REPORT = 0x2C2F,
    RSVC_MSG_PERSONALITY_REPORT = 0x2C30,
    RSVC_MSG_START_EVENT_PENDING = 0x2C31,
};

constexpr u32 RSVC_HOLDOFF_MS = 3000;
constexpr u32 RSVC_ACTIVITY_MS = 750;
constexpr u32 RSVC_IDLE_LAST_MS = 10000;

void rsvc_main_handle(TaskMessage *message);

// Inactivity timer.
void rsvc_idle_init(void);
void rsvc_idle_restart(void);
void rsvc_idle_expired(void);
u32 rsvc_idle_applies(void);
u32 rsvc_idle_configured(void);  // 1 when the inactivity period is not 0

// Activity notice throttle.
void rsvc_activity_notice(u32 value);
void rsvc_activity_notice_1(void);
void rsvc_activity_notice_2(void);
void rsvc_activity_timer_init(MessageId id);  // a message timer to the calling task, once
void rsvc_activity_flush(void);

// Creates the 3000 ms hold-off timer of the database notice, once.
void rsvc_holdoff_init(void);
// Posts the start event 0x1C5C addressed to node.
void rsvc_send_start_event(u8 node);
// Posts the start decision as a deferred call to the PERS task (once, by the start-up).
void rsvc_post_start_state(void);

// For tests: rsvc_idle_init with the configured minutes given.
void rsvc_idle_init_for_tests(u32 minutes);
// For tests: the radio state as at a restart (timers deleted).
void rsvc_main_reset_for_tests(void);
