// otap/install/otap_sched.h: the scheduler that turns a received manifest into flash work.
//
// For the manifest in work it lists every file the manifest names (missing, invalid, received in
// "ru/t/", or applied and kept as a receipt in "ru/c/") with the target area of each update file,
// and runs one task at a time: erase a staging copy, apply an update file, commit it, copy the
// partner area, verify an area. Its position is the record "ru/u/task" (six big-endian u32:
// manifest SUFI, task kind, task SUFI, the three area states), written before every task, so a
// restart runs the saved task again. Log lines go to the OTAP log with the prefix "Sched:".
//
// Calls: the FS_CLIENT task (task 3).
#pragma once
#include "platform/types.h"

// Task kinds.
enum : u32 {
    OTAP_TASK_ERASE_BOOT = 0,
    OTAP_TASK_ERASE_APP = 1,
    OTAP_TASK_APPLY = 2,
    OTAP_TASK_COMMIT = 3,
    OTAP_TASK_COPY_PFLASH = 4,
    OTAP_TASK_COPY_APP = 5,
    OTAP_TASK_VERIFY_BOOT = 6,
    OTAP_TASK_VERIFY_APP = 7,
    OTAP_TASK_VERIFY_PFLASH = 8,
    OTAP_TASK_NONE = 9,
};

// Area states.
enum : u32 {
    OTAP_AREA_UNSEEN = 0,
    OTAP_AREA_NOTHING = 1,
    OTAP_AREA_TO_COPY = 2,
    OTAP_AREA_WAITING = 3,
    OTAP_AREA_UPDATED = 4,
    OTAP_AREA_VERIFIED = 5,
    OTAP_AREA_FAILED = 6,
};

// Manifest states (otap_sched_manifest_state).
enum : u32 {
    OTAP_MANIFEST_UNKNOWN = 0,  // not started, or not the manifest in work
    OTAP_MANIFEST_WORKING = 1,  // pending, or work remains
    OTAP_MANIFEST_COMPLETE = 2,
    OTAP_MANIFEST_FAILED = 3,
};

constexpr u32 OTAP_SCHED_RECORD_BYTES = 24;
inline constexpr char OTAP_SCHED_RECORD[] = "task";

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_SCHED_EVLOG_OPEN = 19011,         // the record file cannot be opened (result, 0)
    OTAP_SCHED_EVLOG_NO_LIST = 19012,      // a stop without a task list (0, 0)
    OTAP_SCHED_EVLOG_HANDLE = 19013,       // a listed file left open (sufi, 0)
    OTAP_SCHED_EVLOG_NOT_STARTED = 19014,  // a task ended while stopped (kind, ok)
    OTAP_SCHED_EVLOG_FILE_OPEN = 19015,    // the record file deleted while open (0, 0)
    OTAP_SCHED_EVLOG_NOT_ERASED = 19016,   // an erase left its staging copy not erased (kind, 0)
};

void otap_sched_start(void (*notify)(void));
void otap_sched_stop(void);
void otap_sched_file_received(u8 is_manifest, u32 sufi);
u8 otap_sched_in_manifest(u32 sufi);  // 1: started and the SUFI is one of its tasks
u32 otap_sched_manifest_state(u32 sufi);
void otap_sched_delete_task_file(void);
void otap_sched_event(u32 event);
