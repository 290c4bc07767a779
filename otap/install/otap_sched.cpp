// otap/install/otap_sched.cpp: the OTAP scheduler.
#include "otap/install/otap_sched.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/activation/otap_backup.h"
#include "otap/install/otap_area.h"
#include "otap/install/otap_jobs.h"
#include "otap/install/otap_manifest.h"
#include "otap/install/otap_update.h"
#include "otap/transfer/otap_file_header.h"
#include "otap/transfer/otap_files.h"
#include "otap/transfer/otap_log.h"
#include "otap/transfer/otap_rx.h"
#include "otap/transfer/otap_tx.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"

namespace {

constexpr u32 NONE = 0xFFFFFFFF;
constexpr u32 STATES = 5;
constexpr u32 EVENTS = 6;
constexpr u32 EVENT_HANDLED = 7;
constexpr u32 TARGET_OTHER = 3;

enum : u32 {
    ST_IDLE = 0,
    ST_PROCESSING = 1,
    ST_DETERMINING = 2,
    ST_COMMITTING = 3,
    ST_RUNNING = 4,
};
enum : u32 {
    EV_FILE = 0,
    EV_MANIFEST = 1,
    EV_TASK_READY = 2,
    EV_NO_TASK = 3,
    EV_STEP_DONE = 4,
    EV_STEP_FAILED = 5,
};
constexpr u8 FATAL = 0xFE;
constexpr u8 IGNORED = 0xFF;

// Next state by (state, event).
constexpr u8 kNext[STATES][EVENTS] = {
    /* idle        */ {ST_DETERMINING, ST_PROCESSING, ST_RUNNING, FATAL, FATAL, FATAL},
    /* processing  */ {FATAL, FATAL, FATAL, FATAL, ST_COMMITTING, ST_IDLE},
    /* determining */ {FATAL, ST_PROCESSING, ST_COMMITTING, ST_IDLE, FATAL, FATAL},
    /* committing  */ {IGNORED, IGNORED, ST_RUNNING, ST_DETERMINING, FATAL, ST_IDLE},
    /* running     */ {IGNORED, IGNORED, FATAL, FATAL, ST_DETERMINING, ST_COMMITTING},
};

enum : u32 {
    ENTRY_MISSING = 0,
    ENTRY_INVALID = 1,
    ENTRY_RECEIVED = 2,
    ENTRY_COMMITTED = 3,
};

struct TaskEntry {
    u32 sufi;
    u32 status;
    u32 target;
};

struct Record {
    u32 manifest;
    u32 kind;
    u32 task;
    u32 area[OTAP_AREA_COUNT];
};

struct Sched {
    u32 state;
    u32 previous;
    bool started;
    u32 last_event;
    u32 pending;
    FileHandle *file;
    FsRequest write;
    u8 write_bytes[OTAP_SCHED_RECORD_BYTES];
    bool writing;      // the record's write is in flight: the file stays open until it ends
    bool close_after;  // stopped meanwhile: the write's end closes the file
    u32 running;
    void (*notify)(void);
    TaskEntry *list;
    u16 capacity;
    u16 count;
    u32 area_sufi[OTAP_AREA_COUNT];
    Record record;
};

Sched g_s{.state = ST_IDLE, .pending = NONE, .running = NONE};

constexpr Record kNoRecord{NONE, OTAP_TASK_NONE, NONE, {0, 0, 0}};

// ---- Task list ----------------------------------------------------------------------------------

void list_reserve(u32 capacity) {
    if (capacity <= g_s.capacity) {
        return;
    }
    auto *grown = static_cast<TaskEntry *>(mem_calloc(capacity, sizeof(TaskEntry)));
    if (g_s.list != nullptr) {
        std::memcpy(grown, g_s.list, g_s.count * sizeof(TaskEntry));
        mem_free(g_s.list);
    }
    g_s.list = grown;
    g_s.capacity = static_cast<u16>(capacity);
}

void list_append(const TaskEntry &entry) {
    if (g_s.count == g_s.capacity) {
        list_reserve(g_s.capacity + 2u);
    }
    g_s.list[g_s.count++] = entry;
}

bool file_exists(int (*path)(u32, char *, u32), u32 sufi) {
    char name[OTAP_PATH_BYTES];
    path(sufi, name, sizeof name);
    return fs_exists(name) != 0;
}

// The entry of one listed SUFI: the receipt when there is one, else the received file.
TaskEntry examine(u32 sufi) {
    TaskEntry entry{sufi, ENTRY_RECEIVED, TARGET_OTHER};
    char name[OTAP_PATH_BYTES];
    if (file_exists(otap_committed_path, sufi)) {
        entry.status = ENTRY_COMMITTED;
        otap_committed_path(sufi, name, sizeof name);
    } else {
        otap_transfer_path(sufi, name, sizeof name);
    }
    FileHandle *file = nullptr;
    if (fs_open(&file, name) != 0 || file == nullptr) {
        entry.status = ENTRY_MISSING;
        return entry;
    }
    OtapFileHeader *header = otap_parse_file_header(file);
    if (header == nullptr) {
        entry.status = ENTRY_INVALID;
    } else if (otap_hdr_format(header) == OTAP_FILE_UPDATE) {
        OtapUpdateDescriptor *d = otap_update_desc_read(file);
        if (d == nullptr || d->target >= OTAP_AREA_COUNT) {
            entry.status = ENTRY_INVALID;
        } else {
            entry.target = d->target;
        }
        otap_update_desc_free(d);
    }
    otap_hdr_free(header);
    fs_close(&file);
    if (file != nullptr) {
        evlog_record(OTAP_SCHED_EVLOG_HANDLE, SYS_HERE(), sufi, 0);
    }
    return entry;
}

bool load_list(u32 manifest_sufi) {
    g_s.count = 0;
    if (manifest_sufi == NONE) {
        return false;
    }
    char name[OTAP_PATH_BYTES];
    otap_transfer_path(manifest_sufi, name, sizeof name);
    FileHandle *file = nullptr;
    if (fs_open(&file, name) != 0 || file == nullptr) {
        return false;
    }
    OtapFileHeader *header = otap_parse_file_header(file);
    OtapManifest *manifest = nullptr;
    if (header != nullptr && otap_hdr_format(header) == OTAP_FILE_MANIFEST) {
        manifest = otap_manifest_read(file);
    }
    otap_hdr_free(header);
    fs_close(&file);
    if (manifest == nullptr) {
        return false;
    }
    const u32 n = otap_manifest_sufi_count(manifest);
    list_reserve(n);
    for (u32 i = 0; i < n; ++i) {
        list_append(examine(otap_manifest_sufi_at(manifest, i)));
    }
    otap_manifest_free(manifest);
    return true;
}

bool in_list(u32 sufi) {
    for (u32 i = 0; i < g_s.count; ++i) {
        if (g_s.list[i].sufi == sufi) {
            return true;
        }
    }
    return false;
}

// ---- Record -------------------------------------------------------------------------------------

void record_encode(u8 out[OTAP_SCHED_RECORD_BYTES]) {
    const Record &r = g_s.record;
    be32_put(out, r.manifest);
    be32_put(out + 4, r.kind);
    be32_put(out + 8, r.task);
    for (u32 a = 0; a < OTAP_AREA_COUNT; ++a) {
        be32_put(out + 12 + 4 * a, r.area[a]);
    }
}

void record_decode(const u8 in[OTAP_SCHED_RECORD_BYTES]) {
    Record &r = g_s.record;
    r.manifest = be32_get(in);
    r.kind = be32_get(in + 4);
    r.task = be32_get(in + 8);
    for (u32 a = 0; a < OTAP_AREA_COUNT; ++a) {
        r.area[a] = be32_get(in + 12 + 4 * a);
    }
}

void record_written_call(void *payload) {
    u32 result;
    std::memcpy(&result, payload, sizeof result);
    g_s.writing = false;
    if (g_s.close_after) {
        g_s.close_after = false;
        fs_close(&g_s.file);
        return;
    }
    if (result != FS_DONE) {
        g_s.record.kind = OTAP_TASK_NONE;
        otap_sched_event(EV_STEP_FAILED);
        return;
    }
    otap_sched_event(g_s.record.kind == OTAP_TASK_NONE ? EV_NO_TASK : EV_TASK_READY);
}

// In FILESYSTEM: back to FS_CLIENT.
void record_written(u32 result, FsRequest *, void *) {
    void *payload = msg_alloc_call(TASK_FS_CLIENT, record_written_call, sizeof result);
    std::memcpy(payload, &result, sizeof result);
    msg_post(TASK_FS_CLIENT);
}

// ---- Manifest state -----------------------------------------------------------------------------

u32 manifest_state_of(u32 sufi) {
    if (!g_s.started) {
        return OTAP_MANIFEST_UNKNOWN;
    }
    if (sufi == g_s.pending) {
        return OTAP_MANIFEST_WORKING;
    }
    const Record &r = g_s.record;
    if (sufi != r.manifest) {
        return OTAP_MANIFEST_UNKNOWN;
    }
    if (r.kind != OTAP_TASK_NONE) {
        return OTAP_MANIFEST_WORKING;
    }
    if (r.task != NONE) {
        return OTAP_MANIFEST_FAILED;
    }
    bool working = false;
    for (u32 a = 0; a < OTAP_AREA_COUNT; ++a) {
        if (r.area[a] == OTAP_AREA_FAILED) {
            return OTAP_MANIFEST_FAILED;
        }
        working = working || (r.area[a] != OTAP_AREA_NOTHING && r.area[a] != OTAP_AREA_VERIFIED);
    }
    return working ? OTAP_MANIFEST_WORKING : OTAP_MANIFEST_COMPLETE;
}

// ---- Tasks --------------------------------------------------------------------------------------

void task_done(bool ok);

void task_done_call(void *payload) {
    u32 ok;
    std::memcpy(&ok, payload, sizeof ok);
    g_s.running = NONE;
    task_done(ok != 0);
}

// Every job's completion; it runs in FS_CLIENT after the start has returned.
void task_completion(u32 ok) {
    void *payload = msg_alloc_call(TASK_FS_CLIENT, task_done_call, sizeof ok);
    std::memcpy(payload, &ok, sizeof ok);
    msg_post(TASK_FS_CLIENT);
}

bool start_job(u32 kind, u32 sufi) {
    char name[OTAP_PATH_BYTES];
    switch (kind) {
    case OTAP_TASK_ERASE_BOOT:
        return otap_erase_start(OTAP_ERASE_BOOT, task_completion);
    case OTAP_TASK_ERASE_APP:
        return otap_erase_start(OTAP_ERASE_PFLASH_AND_APP, task_completion);
    case OTAP_TASK_APPLY:
        otap_transfer_path(sufi, name, sizeof name);
        return otap_update_apply(name, task_completion) != 0;
    case OTAP_TASK_COMMIT:
        return otap_commit_file(sufi, OTAP_UPDATE_DESC_BYTES, task_completion) != 0;
    case OTAP_TASK_COPY_PFLASH:
        return otap_copy_start(OTAP_AREA_PFLASH, task_completion);
    case OTAP_TASK_COPY_APP:
        return otap_copy_start(OTAP_AREA_APP, task_completion);
    case OTAP_TASK_VERIFY_BOOT:
        return otap_verify_start(OTAP_AREA_BOOT, task_completion);
    case OTAP_TASK_VERIFY_APP:
        return otap_verify_start(OTAP_AREA_APP, task_completion);
    default:
        return otap_verify_start(OTAP_AREA_PFLASH, task_completion);
    }
}

void fail_task(void) {
    otap_log_print(2, "Sched: SUFI %08X{T%d} Failed", g_s.record.task,
                   static_cast<int>(g_s.record.kind));
    g_s.record.kind = OTAP_TASK_NONE;  // the task SUFI stays and marks the failure
    otap_sched_event(EV_STEP_FAILED);
}

void task_done(bool ok) {
    Record &r = g_s.record;
    if (!g_s.started) {
        evlog_record(OTAP_SCHED_EVLOG_NOT_STARTED, SYS_HERE(), r.kind, ok ? 1 : 0);
        return;
    }
    if (!ok) {
        fail_task();
        return;
    }
    otap_log_print(2, "Sched: SUFI %08X{T%d} Done", r.task, static_cast<int>(r.kind));
    switch (r.kind) {
    case OTAP_TASK_ERASE_BOOT:
    case OTAP_TASK_ERASE_APP: {
        // An erase that leaves its staging copy not erased is a failed task: a fatal error here
        // would meet the same record, and the same erase, after every restart.
        const u32 status = r.kind == OTAP_TASK_ERASE_BOOT ? OTAP_STATUS_SPI : OTAP_STATUS_PFLASH;
        if (!otap_staging_state_is_1(status)) {
            evlog_record(OTAP_SCHED_EVLOG_NOT_ERASED, SYS_HERE(), r.kind, 0);
            fail_task();
            return;
        }
        break;
    }
    case OTAP_TASK_COMMIT:
        if (!file_exists(otap_committed_path, r.task) || file_exists(otap_transfer_path, r.task)) {
            fatal(r.task, r.kind, SYS_HERE());
        }
        break;
    case OTAP_TASK_VERIFY_BOOT:
        r.area[OTAP_AREA_BOOT] = OTAP_AREA_VERIFIED;
        break;
    case OTAP_TASK_VERIFY_APP:
        r.area[OTAP_AREA_APP] = OTAP_AREA_VERIFIED;
        break;
    case OTAP_TASK_VERIFY_PFLASH:
        r.area[OTAP_AREA_PFLASH] = OTAP_AREA_VERIFIED;
        break;
    default:
        break;
    }
    otap_sched_event(EV_STEP_DONE);
}

// ---- State entry actions ------------------------------------------------------------------------

void enter_idle(void) {
    otap_log_print(2, "Sched: Idle (for manifest %08X)", g_s.record.manifest);
    if (!load_list(g_s.record.manifest)) {
        g_s.record.manifest = NONE;
    }
    const u32 state = manifest_state_of(g_s.record.manifest);
    if ((state == OTAP_MANIFEST_COMPLETE || state == OTAP_MANIFEST_FAILED) &&
        g_s.notify != nullptr) {
        g_s.notify();
    }
}

void remove_old_files(void) {
    otap_clean_storage(false);
    char dir[OTAP_PATH_BYTES];
    otap_transfer_dir(dir, sizeof dir);
    FsDirIterator listing;
    FsDirEntry entry{};
    fs_list_open(&listing, dir);
    while (fs_list_next(&listing, &entry)) {
        const u32 sufi = otap_transfer_path_sufi(entry.name);
        if (sufi != NONE && (sufi == g_s.record.manifest || in_list(sufi) ||
                             otap_rx_exists(sufi) != 0 || otap_tx_exists(sufi) != 0)) {
            continue;
        }
        otap_file_delete_async(entry.name);
    }
    fs_list_close(&listing);
}

void enter_processing(void) {
    otap_log_print(2, "Sched: Processing manifest %08X", g_s.pending);
    g_s.record = kNoRecord;
    g_s.record.manifest = g_s.pending;
    g_s.pending = NONE;
    if (!load_list(g_s.record.manifest)) {
        g_s.record.manifest = NONE;
        otap_sched_event(EV_STEP_FAILED);
        return;
    }
    if (otap_bank_transition(OTAP_STATUS_PFLASH, 3) == 0 ||
        otap_bank_transition(OTAP_STATUS_SPI, 3) == 0) {
        g_s.record.manifest = NONE;
        otap_sched_event(EV_STEP_FAILED);
        return;
    }
    remove_old_files();
    otap_sched_event(EV_STEP_DONE);
}

void choose(u32 kind, u32 task) {
    Record &r = g_s.record;
    if (kind == OTAP_TASK_NONE && task == NONE && r.kind == OTAP_TASK_NONE && r.task == NONE) {
        otap_sched_event(EV_NO_TASK);
        return;
    }
    r.kind = kind;
    r.task = task;
    otap_sched_event(EV_TASK_READY);
}

bool waiting(u32 state) { return state == OTAP_AREA_WAITING || state == OTAP_AREA_UPDATED; }

void enter_determining(void) {
    Record &r = g_s.record;
    otap_log_print(0, "Sched: Determining task (for manifest %08X)", r.manifest);
    if (g_s.pending != NONE && g_s.pending != r.manifest) {
        otap_sched_event(EV_MANIFEST);
        return;
    }
    if (!load_list(r.manifest)) {
        otap_sched_event(EV_NO_TASK);
        return;
    }
    if (r.kind == OTAP_TASK_NONE && r.task != NONE) {
        otap_sched_event(EV_NO_TASK);  // a failed task: the work stops here
        return;
    }
    bool all_present = true;
    for (u32 &sufi : g_s.area_sufi) {
        sufi = NONE;
    }
    for (u32 i = 0; i < g_s.count; ++i) {
        const TaskEntry &e = g_s.list[i];
        if (e.status == ENTRY_RECEIVED && e.target < OTAP_AREA_COUNT) {
            g_s.area_sufi[e.target] = e.sufi;
        } else if (e.status == ENTRY_INVALID) {
            // Without a task before it, the bad file itself names the failure.
            choose(OTAP_TASK_NONE, r.task != NONE ? r.task : e.sufi);
            return;
        } else if (e.status == ENTRY_MISSING) {
            all_present = false;
        }
    }
    for (u32 a = 0; a < OTAP_AREA_COUNT; ++a) {
        if (r.area[a] == OTAP_AREA_FAILED) {
            choose(OTAP_TASK_NONE, r.task);
            return;
        }
        if (g_s.area_sufi[a] != NONE) {
            r.area[a] = OTAP_AREA_WAITING;
        } else if (all_present && r.area[a] == OTAP_AREA_WAITING) {
            r.area[a] = OTAP_AREA_UPDATED;
        }
    }
    u32 *area = r.area;
    if (all_present) {
        if (area[0] == OTAP_AREA_UNSEEN) {
            area[0] = OTAP_AREA_NOTHING;
        }
        if (area[1] == OTAP_AREA_UNSEEN && area[2] == OTAP_AREA_UNSEEN) {
            area[1] = OTAP_AREA_NOTHING;
            area[2] = OTAP_AREA_NOTHING;
        }
        if (area[1] == OTAP_AREA_UNSEEN && waiting(area[2])) {
            area[1] = OTAP_AREA_TO_COPY;
        }
        if (area[2] == OTAP_AREA_UNSEEN && waiting(area[1])) {
            area[2] = OTAP_AREA_TO_COPY;
        }
    }
    const u32 m = r.manifest;
    if (r.kind == OTAP_TASK_APPLY) {
        choose(OTAP_TASK_COMMIT, r.task);
    } else if (r.kind == OTAP_TASK_COPY_APP) {
        choose(OTAP_TASK_VERIFY_APP, m);
    } else if (r.kind == OTAP_TASK_COPY_PFLASH) {
        choose(OTAP_TASK_VERIFY_PFLASH, m);
    } else if (!otap_staging_state_is_1(OTAP_STATUS_SPI) && area[0] == OTAP_AREA_WAITING) {
        choose(OTAP_TASK_ERASE_BOOT, m);
    } else if (!otap_staging_state_is_1(OTAP_STATUS_PFLASH) &&
               (area[1] == OTAP_AREA_WAITING || area[2] == OTAP_AREA_WAITING)) {
        choose(OTAP_TASK_ERASE_APP, m);
    } else {
        for (u32 a = 0; a < OTAP_AREA_COUNT; ++a) {
            if (area[a] == OTAP_AREA_WAITING && g_s.area_sufi[a] != NONE) {
                choose(OTAP_TASK_APPLY, g_s.area_sufi[a]);
                return;
            }
        }
        if (area[1] == OTAP_AREA_TO_COPY) {
            choose(OTAP_TASK_COPY_APP, m);
        } else if (area[2] == OTAP_AREA_TO_COPY) {
            choose(OTAP_TASK_COPY_PFLASH, m);
        } else if (area[0] == OTAP_AREA_UPDATED) {
            choose(OTAP_TASK_VERIFY_BOOT, m);
        } else if (area[1] == OTAP_AREA_UPDATED) {
            choose(OTAP_TASK_VERIFY_APP, m);
        } else if (area[2] == OTAP_AREA_UPDATED) {
            choose(OTAP_TASK_VERIFY_PFLASH, m);
        } else {
            choose(OTAP_TASK_NONE, NONE);
        }
    }
}

void enter_committing(void) {
    otap_log_print(0, "Sched: Committing task (for manifest %08X)", g_s.record.manifest);
    if (g_s.file == nullptr) {
        fatal(ST_COMMITTING, 0, SYS_HERE());
    }
    record_encode(g_s.write_bytes);
    g_s.write = FsRequest{};
    g_s.write.file = g_s.file;
    g_s.write.offset = 0;
    g_s.write.length = OTAP_SCHED_RECORD_BYTES;
    g_s.write.data = g_s.write_bytes;
    g_s.write.callback.finished = record_written;
    g_s.writing = true;
    fs_write_async(&g_s.write);
}

void enter_running(void) {
    Record &r = g_s.record;
    otap_log_print(2, "Sched: SUFI %08X{T%d} Start", r.task, static_cast<int>(r.kind));
    if (r.kind > OTAP_TASK_VERIFY_PFLASH) {
        r.kind = OTAP_TASK_NONE;
        otap_sched_event(EV_STEP_FAILED);
        return;
    }
    if (g_s.running != NONE) {
        fatal(g_s.running, r.task, SYS_HERE());
    }
    g_s.running = r.task;
    if (!start_job(r.kind, r.task)) {
        g_s.running = NONE;
        task_done(false);
    }
}

void enter(u32 state) {
    switch (state) {
    case ST_IDLE:
        enter_idle();
        break;
    case ST_PROCESSING:
        enter_processing();
        break;
    case ST_DETERMINING:
        enter_determining();
        break;
    case ST_COMMITTING:
        enter_committing();
        break;
    default:
        enter_running();
        break;
    }
}

void free_list(void) {
    if (g_s.list == nullptr) {
        evlog_record(OTAP_SCHED_EVLOG_NO_LIST, SYS_HERE(), 0, 0);
        return;
    }
    mem_free(g_s.list);
    g_s.list = nullptr;
    g_s.capacity = 0;
    g_s.count = 0;
}

}  // namespace

void otap_sched_event(u32 event) {
    if (!g_s.started) {
        return;
    }
    g_s.last_event = event;
    if (g_s.state >= STATES || event >= EVENTS) {
        fatal(g_s.state, event, SYS_HERE());
    }
    const u8 next = kNext[g_s.state][event];
    if (next == FATAL) {
        fatal(g_s.state, g_s.last_event, SYS_HERE());
    }
    if (next != IGNORED) {
        g_s.previous = g_s.state;
        g_s.state = next;
        enter(next);
    }
    g_s.last_event = EVENT_HANDLED;
}

void otap_sched_start(void (*notify)(void)) {
    g_s.pending = NONE;
    if (g_s.close_after) {
        g_s.close_after = false;  // started again before the write ended: the file stays
        list_reserve(2);
    }
    if (g_s.file == nullptr) {
        char name[OTAP_PATH_BYTES];
        otap_record_path(OTAP_SCHED_RECORD, name, sizeof name);
        const u32 result = otap_file_open_or_create(&g_s.file, name);
        if (result != FS_DONE || g_s.file == nullptr) {
            evlog_record(OTAP_SCHED_EVLOG_OPEN, SYS_HERE(), result, 0);
            return;
        }
        u8 bytes[OTAP_SCHED_RECORD_BYTES];
        if (fs_size(g_s.file) >= OTAP_SCHED_RECORD_BYTES &&
            fs_read(g_s.file, 0, sizeof bytes, bytes) == 0) {
            record_decode(bytes);
        } else {
            g_s.record = kNoRecord;
        }
        g_s.count = 0;
        list_reserve(2);
    }
    g_s.notify = notify;
    if (!g_s.started) {
        g_s.state = ST_IDLE;
        g_s.previous = ST_IDLE;
        g_s.started = true;
        enter_idle();
    }
    if (g_s.record.kind != OTAP_TASK_NONE) {
        otap_sched_event(EV_TASK_READY);
    }
}

void otap_sched_stop(void) {
    if (g_s.file != nullptr && !g_s.close_after) {
        free_list();
        if (g_s.writing) {
            g_s.close_after = true;
        } else {
            fs_close(&g_s.file);
        }
    }
    g_s.started = false;
}

void otap_sched_file_received(u8 is_manifest, u32 sufi) {
    if (!g_s.started) {
        return;
    }
    if (is_manifest != 0) {
        if (sufi == g_s.record.manifest) {
            otap_sched_event(EV_FILE);
        } else {
            g_s.pending = sufi;
            otap_sched_event(EV_MANIFEST);
        }
        return;
    }
    if (in_list(sufi)) {
        otap_sched_event(EV_FILE);
    }
}

u8 otap_sched_in_manifest(u32 sufi) { return g_s.started && in_list(sufi) ? 1 : 0; }

u32 otap_sched_manifest_state(u32 sufi) { return manifest_state_of(sufi); }

void otap_sched_delete_task_file(void) {
    if (g_s.file != nullptr) {
        evlog_record(OTAP_SCHED_EVLOG_FILE_OPEN, SYS_HERE(), 0, 0);
        if (!g_s.writing) {
            fs_close(&g_s.file);
        }
    }
    char name[OTAP_PATH_BYTES];
    otap_record_path(OTAP_SCHED_RECORD, name, sizeof name);
    otap_file_delete(name);
}
