// runtime/hrt.h: the high-resolution timer: one-shot calls at microsecond resolution on
// hardware timer 2 (vector 9), for at most HRT_ENTRIES requests at a time.
//
// A request runs function(arg) once, about us microseconds after it was made, in the deferred
// context of vector 9 or inside hrt_schedule itself when it is due at once; the context marker
// is TASK_CTX_HRT meanwhile. Timer 2 is programmed to interrupt 100 us before the earliest due
// time and the rest is a busy wait, so a call runs at its due time, not after the next tick.
// Requests with the same due time run in the order they were made. Callbacks must be short and
// must not block; they may make new requests.
//
// Calls: hrt_schedule and tmr_hr_call_after from any thread, DSR or alarm function, and from a
// high-resolution callback; hrt_init at start-up, hrt_reset at shutdown.
#pragma once
#include "platform/types.h"

constexpr u32 HRT_ENTRIES = 14;

using HrtFn = void (*)(uintptr_t arg);

// All entries free, the interrupt of timer 2 attached and unmasked.
void hrt_init(void);

// 0, or 1 when all HRT_ENTRIES entries are in use (nothing is scheduled then). A delay of
// 2^24 - 1 raw counts (about 16.4 s) or more is recorded and still scheduled.
u32 hrt_schedule(u32 us, uintptr_t arg, HrtFn function);

// hrt_schedule of function() after us microseconds.
u32 tmr_hr_call_after(u32 us, void (*function)(void));

// Stops timer 2, masks and detaches its interrupt, and frees every entry (shutdown).
void hrt_reset(void);

// Event lines recorded by the high-resolution timer.
enum : s32 {
    HRT_EVLOG_SERVICE_NESTING = 210,  // the service entered with a nesting count other than 1
    HRT_EVLOG_SERVICE_LONG_EMPTY = 240,  // a service of 4,200 us or more that emptied the list
    HRT_EVLOG_SERVICE_LONG = 253,     // a service of 4,200 us or more (raw counts it took)
    HRT_EVLOG_DSR_NESTED = 260,       // the interrupt came while the service was running
    HRT_EVLOG_DSR_NESTING = 267,      // the nesting count did not return to 0
    HRT_EVLOG_LONG_DELAY = 287,       // a delay of 2^24 - 1 raw counts or more (us)
};
