// services/pers_list_timer.h: the PERS-side list service's timer as the UI engine drives it.
//
// It is the radio services' activity throttle (services/rsvc_main.h): created from the engine,
// the throttle's timer posts id1 to the engine's task, which steps it on; key activity is an
// activity notice (0x1C04 to the PERS task, at most one every 750 ms, restarting the inactivity
// timer). id2 is the screens' own notice: the service never sends it itself.
//
// Calls: the UIMMI_ENGINE task (the throttle's notice and flush may run there).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Creates, once, the throttle's timer for id1 in the calling task (a timer that exists already,
// from the radio services' start, is kept).
void pers_list_timer_create(MessageId id1, MessageId id2, u32 task);
// Step 1: key activity (an activity notice with value 1); step 2: the timer's message (the
// notice kept back while the timer ran goes now). Other steps are logged and ignored.
void pers_list_timer_kick(u32 step);

enum : s32 {
    PERS_LIST_TIMER_EVLOG_STEP = 40,  // a step other than 1 and 2 (step)
};
