// services/pers_timer.h: a one-shot timer of the PERS task. Its expiry is posted to the PERS task
// with the timer's generation; a start or stop after the expiry was posted makes that posted run
// stale, and it does nothing. The timer is created at its first start.
//
// Calls: the PERS task.
#pragma once
#include <atomic>

#include "platform/types.h"
#include "runtime/timer.h"

struct PersTimer {
    void (*fn)(void);  // run in the PERS task at an expiry that is not stale
    Timer *timer = nullptr;
    std::atomic<u32> gen{0};
};

void pers_timer_start(PersTimer &t, u32 ms);  // a running timer is re-armed
void pers_timer_stop(PersTimer &t);
void pers_timer_delete(PersTimer &t);         // stopped and deleted
bool pers_timer_running(const PersTimer &t);
void pers_timer_expire_now(PersTimer &t);     // the expiry posted now, as if the timer ran out
