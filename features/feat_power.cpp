// features/feat_power.cpp: the power-down sequence, run by the PERS task.
#include "features/feat_power.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "instrumentation/smlog.h"
#include "lines/ioline_variant.h"
#include "platform/byteorder.h"
#include "runtime/crash.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/fs_task.h"
#include "storage/lbm.h"
#include "storage/loader.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"

namespace {

constexpr u32 STORAGE_DONE_BIT = 1u << 1;  // this board's platform type in the done mask

struct State {
    u32 kind;
    u8 started;
    FeatShutdownHook hooks[FEAT_SHUTDOWN_HOOKS];
    u32 hook_count;
    u32 outstanding;
    Timer *timer;
    Timer *flush_timer;
    Timer *defer_timer;
    u32 done_mask;
    u8 head_done;
    u8 cp_down_once;
    u8 restart_requested;
    u8 restart_blocked;
    // The sequence's own progress.
    u8 audio_begun;     // step 7 ran (it runs once, however the count steps arrive)
    u8 flush_started;   // the storage flush was started (by step 9 or by the timer's path)
    u8 storage_done;
    u8 timer_expired;
    u8 timer_flush_begun;  // the timer path's storage flush (after the deferred writers) began
    u8 final_taken;
    u32 audio_steps;
    u32 cp_steps;
    u32 flushes;
};

constinit State g{.kind = FEAT_SHUTDOWN_RESTART};
constinit FeatShutdownOps g_ops{};
constinit FeatShutdownTestHooks g_test{};
constinit FeatPowerDownLoopFn g_power_down_loop = nullptr;
NvCompletion g_nv_done;
FsRequest g_fs_flush;

void run_in(u32 task, void (*fn)(void)) {
    void *payload = msg_alloc_call(task, [](void *p) {
        void (*f)(void);
        std::memcpy(&f, p, sizeof f);
        f();
    }, sizeof fn);
    std::memcpy(payload, &fn, sizeof fn);
    msg_post(task);
}

void nv_put_byte(u32 item, u8 value) {
    if (!nv_begin()) {
        evlog_record(FEAT_POWER_EVLOG_NV_SESSION, SYS_HERE(), item, value);
        return;
    }
    nv_write(item, &value, 1);
    nv_end(nullptr);
}

// ---- final action ---------------------------------------------------------------------------

void power_down_loop(bool flag) {
    if (g_power_down_loop == nullptr) {
        evlog_record(FEAT_POWER_EVLOG_NO_LOOP, SYS_HERE(), g.kind, flag ? 1 : 0);
        return;
    }
    g_power_down_loop(flag);
}

void final_action(void) {
    if (g.final_taken != 0) {
        return;
    }
    g.final_taken = 1;
    if (g.timer != nullptr) {
        tmr_stop(g.timer);
    }
    if (g.flush_timer != nullptr) {
        tmr_stop(g.flush_timer);
    }
    if (g.defer_timer != nullptr) {
        tmr_stop(g.defer_timer);
    }
    if (g_test.final_action != nullptr) {
        g_test.final_action(g.kind);
        return;
    }
    switch (g.kind) {
    case FEAT_SHUTDOWN_OFF:
        power_down_loop(false);
        break;
    case FEAT_SHUTDOWN_RESTART:
        sys_restart();
    default:
        power_down_loop(true);
        break;
    }
    // Only without a loop does a final action come back: the radio stays in personality 6.
}

void try_final(void) {
    if ((g.done_mask & STORAGE_DONE_BIT) != 0 && g.head_done != 0) {
        final_action();
    }
}

// ---- storage (steps 9 and 10) -----------------------------------------------------------------

void storage_done_step(void) {
    g.storage_done = 1;
    g.done_mask |= STORAGE_DONE_BIT;
    if (g.timer_expired != 0) {
        final_action();  // the timer's path waited only for this flush
        return;
    }
    try_final();
}

void storage_done_posted(void) { run_in(TASK_PERS, storage_done_step); }

// FILESYSTEM task: every file change submitted so far on flash, then the block manager's own.
void fs_flushed(FsRequest *, void *, u32) {
    lbm_sync([](void *) { storage_done_posted(); });
}

void fs_flush_step(void) {
    if (g_test.storage_flush != nullptr) {
        g_test.storage_flush(storage_done_posted);
        return;
    }
    std::memset(&g_fs_flush, 0, sizeof g_fs_flush);
    g_fs_flush.callback.flushed = fs_flushed;
    fs_flush_async(&g_fs_flush);
}

// Ends the NV session that holds every change made so far; its save's completion (task 1) starts
// the file system's flush.
void start_storage_flush(void) {
    if (g.flush_started != 0) {
        return;
    }
    g.flush_started = 1;
    ++g.flushes;
    if (g_test.storage_flush == nullptr && nv_begin()) {
        g_nv_done = {};
        g_nv_done.function = [](NvCompletion *, void *) { run_in(TASK_FILESYSTEM, fs_flush_step); };
        nv_end(&g_nv_done);
        return;
    }
    fs_flush_step();
}

// ---- steps 7 and 8 ----------------------------------------------------------------------------

void after_audio(void) {
    ioline_post_line_change(FEAT_SHUTDOWN_LINE, 0);
    if (g_ops.close_data_ports != nullptr) {
        g_ops.close_data_ports();
    }
    alignas(8) u8 m[12] = {};
    const TaskMessage head{sizeof m, FEAT_MSG_CP_POWER_DOWN, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    m[8] = g.kind == FEAT_SHUTDOWN_OFF ? 1 : 0;
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m));
    if (g_ops.enter_power_down != nullptr) {
        g_ops.enter_power_down();
    }
    if (g.kind == FEAT_SHUTDOWN_OFF) {
        nv_put_byte(FEAT_NV_POWER_STATE_77, 0);
    } else if (g.kind == FEAT_SHUTDOWN_NO_HOOKS) {
        nv_put_byte(FEAT_NV_FAILED_RESTART_62, 1);
    }
}

void after_audio_posted(void) { run_in(TASK_PERS, after_audio); }

void audio_step(void) {
    if (g_ops.audio_shutdown != nullptr) {
        g_ops.audio_shutdown(g.kind == FEAT_SHUTDOWN_NO_HOOKS, after_audio_posted);
    } else {
        after_audio();
    }
}

// Step 7, once: whichever count step finds the count at 0 first starts it; a later one (a hook
// that called done twice) finds it begun.
void begin_audio(void) {
    if (g.audio_begun != 0) {
        return;
    }
    g.audio_begun = 1;
    ++g.audio_steps;
    run_in(TASK_PERS, audio_step);
}

// ---- step 6 -----------------------------------------------------------------------------------

void count_step(void) {
    if (g.outstanding == 0) {
        begin_audio();
        return;
    }
    --g.outstanding;
}

void hook_done(u32) { run_in(TASK_PERS, count_step); }

// ---- the timer --------------------------------------------------------------------------------

void flush_bound_expired(void) {
    evlog_record(FEAT_POWER_EVLOG_FLUSH_LATE, SYS_HERE(), g.kind, g.done_mask);
    final_action();
}

// The timer path's storage flush, bounded; once only, whichever of the deferred writers' end and
// their bound comes first.
void start_timer_flush(void) {
    if (g.final_taken != 0 || g.timer_flush_begun != 0) {
        return;
    }
    g.timer_flush_begun = 1;
    if (g.defer_timer != nullptr) {
        tmr_stop(g.defer_timer);
    }
    start_storage_flush();
    if (g.storage_done != 0) {
        final_action();  // a stand-in flush that completed at once
        return;
    }
    if (g.flush_timer == nullptr) {
        g.flush_timer = tmr_create_callback([] { run_in(TASK_PERS, flush_bound_expired); });
    }
    tmr_start(g.flush_timer, FEAT_SHUTDOWN_FLUSH_MS);
}

// CP task: call control's deferred NV writers (the site table, the statistics and the others
// registered) write what they hold, in their own task, as call control's power-down does.
void deferred_writers_in_cp(void) {
    nvdefer_flush_all();
    run_in(TASK_PERS, start_timer_flush);
}

void defer_bound_expired(void) {
    if (g.timer_flush_begun == 0) {
        evlog_record(FEAT_POWER_EVLOG_DEFER_LATE, SYS_HERE(), g.kind, g.done_mask);
    }
    start_timer_flush();
}

// The 5,000 ms timer: what did not finish is passed over, but what the NV writers hold back and
// the NV store and the file system are still put on flash (bounded) before the final action.
void shutdown_final(void) {
    if (g.final_taken != 0) {
        return;
    }
    g.timer_expired = 1;
    evlog_record(FEAT_POWER_EVLOG_TIMER, SYS_HERE(), g.outstanding, g.done_mask);
    if (g.storage_done != 0) {
        final_action();
        return;
    }
    if (g.cp_down_once == 0 && g.flush_started == 0 && g_test.storage_flush == nullptr) {
        // Call control never went down, so its power-down did not write what its NV writers
        // hold back: they write it first, in the CP task, for at most FEAT_SHUTDOWN_DEFER_MS.
        if (g.defer_timer == nullptr) {
            g.defer_timer = tmr_create_callback([] { run_in(TASK_PERS, defer_bound_expired); });
        }
        tmr_start(g.defer_timer, FEAT_SHUTDOWN_DEFER_MS);
        run_in(TASK_CP, deferred_writers_in_cp);
        return;
    }
    start_timer_flush();
}

}  // namespace

// ---- interfaces -------------------------------------------------------------------------------

void feat_set_power_down_loop(FeatPowerDownLoopFn fn) { g_power_down_loop = fn; }
void feat_shutdown_set_ops(const FeatShutdownOps &ops) { g_ops = ops; }
void feat_shutdown_set_test_hooks(const FeatShutdownTestHooks &hooks) { g_test = hooks; }

void feat_request_shutdown(void) {
    {
        KSchedGuard lock;
        if (g.restart_requested != 0 || g.restart_blocked != 0) {
            return;
        }
        g.restart_requested = 1;
    }
    feat_post_shutdown(FEAT_SHUTDOWN_RESTART);
}

void feat_shutdown_set_blocked(bool blocked) { g.restart_blocked = blocked ? 1 : 0; }

void feat_post_shutdown(u32 kind) {
    TaskMessage *m = static_cast<TaskMessage *>(mem_calloc(1, 16));
    m->length = 16;
    m->kind = MSG_KIND_BUILT;
    u8 *b = reinterpret_cast<u8 *>(m);
    b[8] = board_local_platform();
    b[9] = 2;
    b[10] = board_local_platform();
    be32_put(b + 12, kind);
    msg_send(TASK_PERS, FEAT_MSG_SHUTDOWN, m);
}

u32 feat_shutdown_started(void) { return g.started; }

void feat_shutdown_begin(u32 kind) {
    if (g.started != 0 && g.kind != FEAT_SHUTDOWN_MARK) {
        return;
    }
    g.kind = kind;
    g.started = 1;
    if (kind == FEAT_SHUTDOWN_MARK) {
        return;
    }
    if (g.timer != nullptr) {
        fatal(kind, g.kind, SYS_HERE());  // a second shutdown timer
    }
    g.timer = tmr_create_callback([] { run_in(TASK_PERS, shutdown_final); });
    tmr_start(g.timer, FEAT_SHUTDOWN_TIMER_MS);
    if (kind == FEAT_SHUTDOWN_NO_HOOKS) {
        begin_audio();
        return;
    }
    if (g_ops.otap_stop != nullptr) {
        run_in(TASK_FS_CLIENT, g_ops.otap_stop);
    }
    smlog_stop_all();
    g.outstanding = g.hook_count;
    for (u32 i = 0; i < FEAT_SHUTDOWN_HOOKS && g.hooks[i] != nullptr; ++i) {
        g.hooks[i](hook_done);
    }
    hook_done(0);  // the sequence's own count step
}

u32 feat_add_shutdown_hook(FeatShutdownHook hook) {
    if (g.started != 0) {
        return 0;
    }
    if (g.hook_count >= FEAT_SHUTDOWN_HOOKS) {
        fatal(g.hook_count, 0, SYS_HERE());
    }
    g.hooks[g.hook_count++] = hook;
    return 1;
}

void feat_pers_powerdown_handler(TaskMessage *message) {
    const MessageId id = message->id;
    if (id == 0 || id >= 0xA000) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    switch (id) {
    case FEAT_MSG_RESTART_LOADER:
        sys_restart_to_loader();
    case FEAT_MSG_HEAD_DONE:
        if (message->length < 13) {
            return;
        }
        if (b[12] == 0) {
            const u8 slot = board_platform_slot(b[10]);
            if (slot < 32) {
                g.done_mask |= 1u << slot;
            }
        } else if (board_is_local_platform(b[10]) != 0) {
            g.head_done = 1;
        }
        try_final();
        return;
    case FEAT_NOTE_CP_DOWN:
        if (g.cp_down_once != 0) {
            return;
        }
        g.cp_down_once = 1;
        ++g.cp_steps;
        start_storage_flush();
        return;
    default:
        return;
    }
}

bool feat_failed_restart_flag(void) {
    if (errdump_failed_restart()) {
        return true;
    }
    u8 v = 0;
    nv_read(FEAT_NV_FAILED_RESTART_62, &v, 1);
    return v != 0;
}

FeatShutdownView feat_shutdown_view(void) {
    return {g.kind,       g.started,  g.hook_count, g.outstanding, g.done_mask,
            g.head_done,  g.audio_steps, g.cp_steps, g.flushes,    g.final_taken};
}

void feat_shutdown_test_reset(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    if (g.flush_timer != nullptr) {
        tmr_delete(&g.flush_timer);
    }
    if (g.defer_timer != nullptr) {
        tmr_delete(&g.defer_timer);
    }
    g = State{.kind = FEAT_SHUTDOWN_RESTART};
    g_test = {};
}
