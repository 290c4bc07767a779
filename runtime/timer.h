// runtime/timer.h: the system's clocks and software timers.
//
// Time base: a 64-bit raw count at 1,024,000 counts per second (96 processor clocks of
// 98,304,000 Hz each), kept as a base that the tick interrupt advances by 10,240 every 10 ms
// plus timer 1's position within the current period. The raw time starts near 2^24 at clock
// initialisation, so a raw time of 5,000 or less never occurs in operation (reading one is
// fatal). The kernel tick is 10 ms.
//
// Software timers count in milliseconds on kernel alarms, rounded up to whole ticks plus one:
// tmr_start(t, ms) expires at tick now + 1 + tmr_ms_to_ticks(ms), so tmr_start(t, 0) and
// tmr_start(t, 10) both expire 2 ticks on, tmr_start(t, 11) 3 ticks on. Expiry runs in the
// alarm's context (scheduler locked, context marker TASK_CTX_TIMER) and either posts a one-byte
// message to a task (msg_send_byte(task, id, 0)) or calls a function, which must not block.
//
// Handles: a Timer is created once (on the checked heap) and deleted by its owner with
// tmr_delete(&handle), which clears the handle and parks the timer (magic deleted) until the
// next tmr_reclaim_deleted (IO_LO_HP's polling thread, every 50 ms): until then a stale copy of
// the handle fails tmr_is_valid. Operations on a null or invalid handle record an event and do
// nothing, except tmr_start, tmr_start_periodic and tmr_delete through a null address, which are
// fatal (0, 0).
//
// Calls: any thread, DSR or alarm function (updates run under the scheduler lock), except
// task_sleep_ms (threads only) and tmr_create_message (tasks only: fatal inside a timer expiry).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u64 SYS_CPU_HZ = 98'304'000;
constexpr u64 SYS_RAW_PER_S = 1'024'000;
constexpr u64 SYS_RAW_PER_MS = 1'024;
constexpr u32 SYS_RAW_PER_TICK = 10'240;     // one 10 ms tick: a period of timer 1
constexpr u64 SYS_RAW_START = u64{1} << 24;  // the raw time at clock initialisation
constexpr u32 SYS_RAW_NEVER_BELOW = 5'000;   // raw times at or below this are never read

// ---------------------------------------------------------------------------------------------
// Time.
u64 sys_time_raw(void);
u64 sys_time_us(void);  // raw to microseconds, rounded to nearest
u64 sys_time_ms(void);  // raw to milliseconds, rounded to nearest

// Conversions, 64-bit, rounded to nearest unless named otherwise.
u64 sys_us_to_raw(u64 us);
constexpr u64 sys_ms_to_raw(u64 ms) { return ms * SYS_RAW_PER_MS; }
constexpr u64 sys_ms_to_ticks(u64 ms) { return (ms + 5) / 10; }
constexpr u64 sys_ms_to_ticks_up(u64 ms) { return (ms + 9) / 10; }
constexpr u64 sys_ticks_to_ms(u64 ticks) { return ticks * 10; }

// Ticks of a software timer for ms: ms / 10 rounded up, and at least 1 (0 counts as 1).
constexpr u32 tmr_ms_to_ticks(u32 ms) {
    return ms == 0 ? 1 : static_cast<u32>(sys_ms_to_ticks(u64{ms} + 4));
}

// The calling thread sleeps ms / 10 ticks rounded to nearest: below 5 ms not at all.
void task_sleep_ms(u32 ms);

// Busy-waits us microseconds on the hardware counter, with the scheduler locked.
void sys_delay_us(u32 us);

// Busy-waits until the raw time target (at most one tick ahead is expected; a longer wait is
// recorded and still done). Nothing when target has passed.
void sys_wait_raw(u64 target);

// Start-up: starts the raw time base near SYS_RAW_START, sets timer 1 to its 10 ms period and
// takes over the tick interrupt (vector 8): its routine advances the base and asks for the
// kernel's tick processing.
void sys_clock_init(void);
// True once sys_clock_init has run in this start: the firmware owns the processor's timers and
// watchdog from then on, and the raw time base is valid (before it, a read is below
// SYS_RAW_NEVER_BELOW and fatal).
bool sys_clock_running(void);

// ---------------------------------------------------------------------------------------------
// Software timers.
struct Timer;  // opaque: callers hold the handle

using TmrFn = void (*)(void);
using TmrSelfFn = void (*)(Timer *timer);
using TmrArgFn = void (*)(uintptr_t *arg);  // a copy of the argument word, fresh each expiry

enum : u32 {
    TMR_IDLE = 0,     // created or stopped
    TMR_RUNNING = 1,
    TMR_EXPIRED = 2,  // a one-shot timer after its expiry
};

// Creation returns a valid idle timer.
Timer *tmr_create_message(MessageId id);              // posts id to the calling task
Timer *tmr_create_message_to(MessageId id, u32 task);
Timer *tmr_create_callback(TmrFn fn);                 // fn() in the alarm's context
Timer *tmr_create_callback2(TmrFn fn);  // as tmr_create_callback; a bad fn records line 327
Timer *tmr_create_callback_self(TmrSelfFn fn);        // fn(the timer)
Timer *tmr_create_callback_arg_checked(TmrArgFn fn, uintptr_t arg);
Timer *tmr_create_callback_arg(TmrArgFn fn, uintptr_t arg);

// One-shot: expiry at tick now + 1 + tmr_ms_to_ticks(ms); a running timer is re-armed.
void tmr_start(Timer *timer, u32 ms);
// Periodic: first expiry as tmr_start, then every tmr_ms_to_ticks(ms) ticks.
void tmr_start_periodic(Timer *timer, u32 ms);
// 1 when it was running; the timer goes idle.
u32 tmr_stop(Timer *timer);
// Stops and deletes *timer and clears *timer; the memory goes at the next reclaim.
void tmr_delete(Timer **timer);
// Milliseconds until the alarm's trigger tick (0 when past), whatever the state.
u32 tmr_remaining_ms(Timer *timer);
u32 tmr_is_valid(const Timer *timer);
u32 tmr_is_running(Timer *timer);  // 1 while started and not expired

void tmr_stop_all(void);
void tmr_reclaim_deleted(void);  // frees every deleted timer
void tmr_shutdown(void);         // stop all, then reclaim (before a restart)
void tmr_init(void);             // start-up: empty lists, counters 0

struct TmrStats {
    u32 created;          // live timers
    u32 deleted;          // on the deleted list
    u32 running;
    u32 highest_running;
};
void tmr_stats(TmrStats *out);

// Event lines recorded by the timers.
enum : s32 {
    TMR_EVLOG_STOP_ALL_LEFT = 246,    // running count not 0 after tmr_stop_all (count)
    TMR_EVLOG_CALLBACK2_CODE = 327,   // tmr_create_callback2: no code address (function)
    TMR_EVLOG_CALLBACK_CODE = 337,    // tmr_create_callback: no code address (function)
    TMR_EVLOG_ARG_CODE = 404,         // tmr_create_callback_arg_checked: no code address
    TMR_EVLOG_STOP_NULL = 429,
    TMR_EVLOG_STOP_INVALID = 436,     // (creator, starter)
    TMR_EVLOG_STOP_COUNT = 444,       // a running timer with a running count of 0
    TMR_EVLOG_DELETE_NULL = 469,
    TMR_EVLOG_DELETE_INVALID = 481,   // (creator, starter)
    TMR_EVLOG_REMAINING_NULL = 604,
    TMR_EVLOG_REMAINING_INVALID = 613,
    TMR_EVLOG_RUNNING_NULL = 674,
    TMR_EVLOG_RUNNING_INVALID = 682,
    TMR_EVLOG_KIND = 756,             // expiry of an unknown kind (creator, starter)
    TMR_EVLOG_RECLAIM_LEFT = 780,     // deleted count not 0 after the reclaim (count)
    SYS_EVLOG_RAW_COUNTER = 50,       // timer 1 read above its period (reading)
    SYS_EVLOG_WAIT_LONG = 184,        // a busy wait of more than one period (raw counts)
};

// ---------------------------------------------------------------------------------------------
// For tests: the raw time from a base, a timer 1 reading and its pending bit.
u64 sys_time_raw_from(u64 base, u32 counter, bool pending);
