// features/feat_power.h: the power-down sequence. The radio powers off or restarts through one
// ordered sequence run by the PERS task: registered shutdown hooks finish, the audio shuts down,
// the CP task powers down, the NV store and the file system are put on flash, the control heads
// report, and then the final action of the shutdown kind is taken.
//
// Shutdown kinds and their final actions:
//   0 power off (the power-down loop with request 1); NV item 77 := 0 first
//   1 restart into the boot loader
//   2 and 4 the power-down loop with request 2
//   3 as 2, the hooks skipped; NV item 62 := 1 first
//   5 none: the kind is recorded and the sequence counts as started
// The final action is taken once the storage is flushed and the head reported done (0x1C69), or
// when the 5,000 ms shutdown timer runs out; the timer's path still puts the NV store and the
// file system on flash first, for at most FEAT_SHUTDOWN_FLUSH_MS.
//
// Calls: feat_request_shutdown, feat_post_shutdown, feat_shutdown_started and
// feat_shutdown_set_blocked from any task; feat_shutdown_begin, feat_add_shutdown_hook and
// feat_pers_powerdown_handler in the PERS task; a hook's done callback from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId FEAT_MSG_SHUTDOWN = 0x1C67;       // 16 bytes: u32 kind at 12
constexpr MessageId FEAT_MSG_HEAD_DONE = 0x1C69;      // byte 10 node, byte 12 flag
constexpr MessageId FEAT_MSG_RESTART_LOADER = 0x1C02;
constexpr MessageId FEAT_MSG_CP_POWER_DOWN = 0x184D;  // 12 bytes: byte 8 = 1 for kind 0
constexpr MessageId FEAT_NOTE_CP_DOWN = 0x0C3A;

constexpr u32 FEAT_SHUTDOWN_HOOKS = 6;
constexpr u32 FEAT_SHUTDOWN_TIMER_MS = 5000;
constexpr u32 FEAT_SHUTDOWN_FLUSH_MS = 2000;  // the timer path's bound on the storage flush
// The timer path's bound on call control's deferred NV writers (written in the CP task when call
// control never went down), before the storage flush starts anyway.
constexpr u32 FEAT_SHUTDOWN_DEFER_MS = 500;
constexpr u32 FEAT_SHUTDOWN_LINE = 43;        // the logical line reported low after the audio
constexpr u32 FEAT_NV_POWER_STATE_77 = 77;
constexpr u32 FEAT_NV_FAILED_RESTART_62 = 62;

enum : u32 {
    FEAT_SHUTDOWN_OFF = 0,
    FEAT_SHUTDOWN_RESTART = 1,
    FEAT_SHUTDOWN_LOOP = 2,
    FEAT_SHUTDOWN_NO_HOOKS = 3,
    FEAT_SHUTDOWN_HOLD = 4,
    FEAT_SHUTDOWN_MARK = 5,
};

// A hook is called as hook(done) in the PERS task; done must be called once when it has
// finished, from any task (its argument is not used).
using FeatShutdownDone = void (*)(u32 result);
using FeatShutdownHook = void (*)(FeatShutdownDone done);

// One-shot: unless a restart was requested already or restarts are blocked, sends 0x1C67 with
// kind 1 to the PERS task. Later calls do nothing.
void feat_request_shutdown(void);
void feat_shutdown_set_blocked(bool blocked);
// Sends 0x1C67 {kind} to the PERS task.
void feat_post_shutdown(u32 kind);
// 1 once the sequence has started (any kind).
u32 feat_shutdown_started(void);
// PERS task: the sequence (a request while it runs is ignored, unless the recorded kind is 5).
void feat_shutdown_begin(u32 kind);
// PERS task: 1 when registered, 0 when the sequence has started. A seventh hook is fatal.
u32 feat_add_shutdown_hook(FeatShutdownHook hook);
// Personality 6 of the PERS task: 0x1C02 restarts into the boot loader, 0x1C69 is the head's
// report, 0x0C3A the CP task's; ids 0 and from 0xA000 are ignored.
void feat_pers_powerdown_handler(TaskMessage *message);
// 1 when the last restart followed a failure, else NV item 62.
bool feat_failed_restart_flag(void);

// What the sequence reaches beside it, registered by the start-up wiring (system/). An unset
// entry is a step that completes at once.
struct FeatShutdownOps {
    void (*otap_stop)(void);                         // run in the FS_CLIENT task
    void (*audio_shutdown)(bool quick, void (*done)(void));
    void (*close_data_ports)(void);
    void (*enter_power_down)(void);                  // the PERS task's personality 6
};
void feat_shutdown_set_ops(const FeatShutdownOps &ops);

// The power-down loop the final actions end in (the system's; flag picks its request). While
// none is registered a final action that needs it is recorded (FEAT_POWER_EVLOG_NO_LOOP).
using FeatPowerDownLoopFn = void (*)(bool flag);
void feat_set_power_down_loop(FeatPowerDownLoopFn fn);

// Event lines recorded by the power-down sequence.
enum : s32 {
    FEAT_POWER_EVLOG_NO_LOOP = 101,     // a final action while no loop is registered (kind)
    FEAT_POWER_EVLOG_TIMER = 11201,     // the shutdown timer took the final action (outstanding
                                        // hooks, done mask)
    FEAT_POWER_EVLOG_FLUSH_LATE = 11202,// the timer path's flush did not finish in time (kind)
    FEAT_POWER_EVLOG_NV_SESSION = 11203,// the NV store would not open a session (item)
    FEAT_POWER_EVLOG_DEFER_LATE = 11204,// the deferred writers did not finish in time (kind)
};

// For tests: the final action and the storage flush replaced by stand-ins (null: the real ones),
// and the sequence's state as at power-on.
struct FeatShutdownTestHooks {
    void (*final_action)(u32 kind);
    void (*storage_flush)(void (*done)(void));
};
void feat_shutdown_set_test_hooks(const FeatShutdownTestHooks &hooks);
struct FeatShutdownView {
    u32 kind;
    u8 started;
    u32 hooks;
    u32 outstanding;
    u32 done_mask;
    u8 head_done;
    u32 audio_steps;    // times step 7 ran
    u32 cp_steps;       // times the CP's first 0x0C3A was taken
    u32 flushes;        // storage flushes started
    u8 final_taken;
};
FeatShutdownView feat_shutdown_view(void);
void feat_shutdown_test_reset(void);
