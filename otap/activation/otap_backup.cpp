// otap/activation/otap_backup.cpp: the database backup engine.
//
// The runs and the volume copies step in the FS_CLIENT task, one posted call per step. A load's
// block-manager work (the transaction, its buffers, commit and abort) runs in the DATABASE task,
// where the block manager's writers live; each of its steps posts the next one back.
#include "otap/activation/otap_backup.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "storage/lbm.h"
#include "storage/nv_store.h"
#include "otap/transfer/otap_files.h"

namespace {

constexpr u32 kNvStorageMarker = 54;
constexpr u32 kNoBlock = 0xFFFFFFFF;

struct SetEntry {
    u32 volume;
    bool empty_first;
};
constexpr SetEntry kSet[OTAP_BACKUP_VOLUMES] = {{3, false}, {0, false}, {1, true}, {2, true}};

// ---- the runs -----------------------------------------------------------------------------------

struct Engine {
    u32 cursor;  // OTAP_BACKUP_VOLUMES: idle
    FileHandle *file;
    OtapBackupDone done;
    NvCompletion nv_saved;
};
Engine g_engine = {OTAP_BACKUP_VOLUMES, nullptr, nullptr, {}};

void check_idle() {
    if (g_engine.done != nullptr || g_engine.cursor < OTAP_BACKUP_VOLUMES ||
        g_engine.file != nullptr) {
        fatal(g_engine.cursor, 0, SYS_HERE());
    }
}

void finish(bool ok) {
    if (g_engine.file != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    OtapBackupDone done = g_engine.done;
    g_engine.done = nullptr;
    g_engine.cursor = OTAP_BACKUP_VOLUMES;
    if (done != nullptr) {
        done(ok);
    }
}

bool open_entry(u32 entry) {
    char path[OTAP_PATH_BYTES];
    otap_backup_path(kSet[entry].volume, path, sizeof path);
    return otap_file_open_or_create(&g_engine.file, path) == FS_DONE && g_engine.file != nullptr;
}

void save_step(bool ok) {
    fs_close(&g_engine.file);
    if (!ok) {
        otap_backups_delete();
        finish(false);
        return;
    }
    if (g_engine.cursor >= OTAP_BACKUP_VOLUMES) {
        finish(true);
        return;
    }
    const u32 entry = g_engine.cursor;
    if (!open_entry(entry)) {
        fs_close(&g_engine.file);
        otap_backups_delete();
        finish(false);
        return;
    }
    ++g_engine.cursor;
    if (!otap_volume_save(kSet[entry].volume, g_engine.file, save_step)) {
        fs_close(&g_engine.file);
        otap_backups_delete();
        finish(false);
    }
}

void restore_step(bool ok) {
    fs_close(&g_engine.file);
    if (!ok) {
        finish(false);
        return;
    }
    if (g_engine.cursor >= OTAP_BACKUP_VOLUMES) {
        finish(true);
        return;
    }
    const u32 entry = g_engine.cursor;
    char path[OTAP_PATH_BYTES];
    otap_backup_path(kSet[entry].volume, path, sizeof path);
    if (fs_open(&g_engine.file, path) != 0 || g_engine.file == nullptr) {
        fs_close(&g_engine.file);
        finish(false);
        return;
    }
    ++g_engine.cursor;
    if (!otap_volume_load(kSet[entry].volume, g_engine.file, restore_step, kSet[entry].empty_first)) {
        fs_close(&g_engine.file);
        finish(false);
    }
}

void post_bool(MsgCallFn fn, bool value) {
    void *p = msg_alloc_call(TASK_FS_CLIENT, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    msg_post(TASK_FS_CLIENT);
}
bool payload_bool(void *payload) {
    bool v = false;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

void first_save_step(void *payload) { save_step(payload_bool(payload)); }
void first_restore_step(void *payload) { restore_step(payload_bool(payload)); }

// The NV store's completion (in the task that saved it): the first volume's load follows in
// FS_CLIENT once the reset items and the storage marker are on flash.
void nv_saved(NvCompletion *record, void *) { post_bool(first_restore_step, record->result == 0); }

// Deletes every file whose name begins with prefix: waited for, or posted. The names are
// collected first, since a delete changes the chain being walked.
void delete_prefix(const char *prefix, bool wait) {
    u32 count = 0;
    FsDirIterator it;
    FsDirEntry e;
    fs_dir_open(&it, prefix);
    while (fs_dir_next(&it, &e) != 0) {
        ++count;
    }
    fs_dir_close(&it);
    if (count == 0) {
        return;
    }
    auto *names = static_cast<char(*)[FS_NAME_BYTES + 1]>(mem_alloc(count * (FS_NAME_BYTES + 1)));
    u32 n = 0;
    fs_dir_open(&it, prefix);
    while (n < count && fs_dir_next(&it, &e) != 0) {
        std::memcpy(names[n++], e.name, FS_NAME_BYTES + 1);
    }
    fs_dir_close(&it);
    for (u32 i = 0; i < n; ++i) {
        if (wait) {
            otap_file_delete(names[i]);
        } else {
            otap_file_delete_async(names[i]);
        }
    }
    mem_free(names);
}

// ---- saving a volume ----------------------------------------------------------------------------

struct Save {
    LbmVersion *volume;
    FileHandle *file;
    OtapBackupDone done;
    u32 next_block;
    u32 blocks;
    u8 records[OTAP_BACKUP_RECORDS_PER_WRITE * OTAP_BACKUP_RECORD_BYTES];
};
Save g_save{};

void save_end(bool ok) {
    lbm_handle_release(&g_save.volume);
    g_save.file = nullptr;
    OtapBackupDone done = g_save.done;
    g_save.done = nullptr;
    done(ok);
}

void save_run(void *payload) {
    if (!payload_bool(payload)) {
        save_end(false);
        return;
    }
    u32 n = 0;
    while (n < OTAP_BACKUP_RECORDS_PER_WRITE && g_save.next_block < g_save.blocks) {
        const u32 block = g_save.next_block++;
        if (lbm_block_present(g_save.volume, block) == 0) {
            continue;
        }
        u8 *r = g_save.records + n * OTAP_BACKUP_RECORD_BYTES;
        be32_put(r, block);
        lbm_read(g_save.volume, block, 0, LBM_BLOCK_BYTES, r + 4);
        ++n;
    }
    if (n == 0) {
        save_end(true);
        return;
    }
    const bool ok =
        otap_file_write(g_save.file, g_save.records, n * OTAP_BACKUP_RECORD_BYTES) == FS_DONE;
    post_bool(save_run, ok);
}

// ---- loading a volume ---------------------------------------------------------------------------

struct Load {
    u32 volume;
    FileHandle *file;
    OtapBackupDone done;
    bool empty_first;
    bool requested;
    LbmRequest request;
    LbmVersion *version;  // the transaction, touched only in the DATABASE task
    u32 block;
    u8 record[OTAP_BACKUP_RECORD_BYTES];
};
Load g_load{};

void load_end_posted(void *payload);
void load_next(void *);

void post_load_end(bool ok) {
    void *p = msg_alloc_call(TASK_FS_CLIENT, load_end_posted, sizeof ok);
    std::memcpy(p, &ok, sizeof ok);
    msg_post(TASK_FS_CLIENT);
}

// DATABASE task: the transaction's steps.
void load_granted(LbmRequest *request, int status, LbmVersion *version) {
    (void)request;
    if (version == nullptr) {
        if (status == LBM_OK) {
            fatal(0, 0, SYS_HERE());
        }
        post_load_end(false);
        return;
    }
    if (status != LBM_OK) {
        fatal(static_cast<u32>(status), 0, SYS_HERE());
    }
    lbm_discard_all(version);
    if (g_load.empty_first) {
        // The emptied volume is committed on its own, so it stays empty whatever follows.
        g_load.empty_first = false;
        lbm_commit_and_queue(version, nullptr, nullptr, &g_load.request);
        lbm_handle_release(&version);
        return;
    }
    g_load.version = version;
    msg_post_call(TASK_FS_CLIENT, load_next);
}

void load_committed(void *) { post_load_end(true); }

void load_commit(void *) {
    lbm_commit(g_load.version, load_committed, nullptr);
    lbm_handle_release(&g_load.version);
}

void load_abort(void *) {
    if (g_load.version != nullptr) {
        lbm_abort(&g_load.version);
    }
}

void buffer_granted(int status, LbmBuffer *buffer, void *) {
    if (buffer == nullptr) {
        if (status == LBM_OK) {
            fatal(0, 0, SYS_HERE());
        }
        post_load_end(false);
        return;
    }
    if (status != LBM_OK || g_load.version == nullptr) {
        fatal(static_cast<u32>(status), 0, SYS_HERE());
    }
    lbm_buffer_write(buffer, 0, LBM_BLOCK_BYTES, g_load.record + 4);
    lbm_buffer_release(&buffer);
    msg_post_call(TASK_FS_CLIENT, load_next);
}

void load_get_buffer(void *) {
    lbm_get_buffer(g_load.version, g_load.block, nullptr, buffer_granted);
}

void load_submit(void *) { lbm_submit_request(&g_load.request); }

// FS_CLIENT task: the file's next record.
void load_next(void *) {
    if (g_load.file == nullptr) {
        return;
    }
    const u32 size = fs_size(g_load.file);
    const u32 at = fs_tell(g_load.file);
    if (at >= size) {
        msg_post_call(TASK_DATABASE, load_commit);
        return;
    }
    if (size - at < OTAP_BACKUP_RECORD_BYTES ||
        fs_read(g_load.file, FS_OFFSET_CURRENT, OTAP_BACKUP_RECORD_BYTES, g_load.record) != 0) {
        post_load_end(false);
        return;
    }
    const u32 block = be32_get(g_load.record);
    if (block == kNoBlock || block >= lbm_volume_blocks(g_load.volume)) {
        evlog_record(OTAP_BACKUP_EVLOG_BAD_RECORD, SYS_HERE(), block, g_load.volume);
        post_load_end(false);
        return;
    }
    g_load.block = block;
    msg_post_call(TASK_DATABASE, load_get_buffer);
}

void load_end_posted(void *payload) {
    const bool ok = payload_bool(payload);
    if (!ok) {
        // The transaction's changes are dropped; a volume emptied first stays empty.
        msg_post_call(TASK_DATABASE, load_abort);
    }
    g_load.file = nullptr;
    g_load.requested = false;
    OtapBackupDone done = g_load.done;
    g_load.done = nullptr;
    if (done != nullptr) {
        done(ok);
    }
}

}  // namespace

bool otap_backups_exist(void) {
    for (const SetEntry &e : kSet) {
        char path[OTAP_PATH_BYTES];
        otap_backup_path(e.volume, path, sizeof path);
        if (fs_exists(path) == 0) {
            return false;
        }
    }
    return true;
}

void otap_backups_delete(void) {
    char path[OTAP_PATH_BYTES];
    otap_record_path("backup", path, sizeof path);
    otap_file_delete(path);
    otap_backup_dir(path, sizeof path);
    delete_prefix(path, true);
}

void otap_clean_storage(bool all) {
    otap_backups_delete();
    char path[OTAP_PATH_BYTES];
    otap_committed_dir(path, sizeof path);
    delete_prefix(path, false);
    if (all) {
        otap_transfer_dir(path, sizeof path);
        delete_prefix(path, false);
    }
}

bool otap_backup_start(OtapBackupDone done) {
    check_idle();
    otap_backups_delete();
    if (otap_backups_exist()) {
        return false;
    }
    g_engine.cursor = 0;
    g_engine.done = done;
    post_bool(first_save_step, true);
    return true;
}

bool otap_restore_start(OtapBackupDone done) {
    check_idle();
    if (!otap_backups_exist()) {
        return false;
    }
    g_engine.cursor = 0;
    g_engine.done = done;
    if (!nv_begin()) {
        fatal(0, 0, SYS_HERE());
    }
    nv_reset_db_items();
    const u8 marker = 1;
    nv_write(kNvStorageMarker, &marker, sizeof marker);
    g_engine.nv_saved = NvCompletion{nullptr, nullptr, nv_saved, 0};
    nv_end(&g_engine.nv_saved);
    return true;
}

bool otap_volume_save(u32 volume, FileHandle *file, OtapBackupDone done) {
    if (g_save.volume != nullptr) {
        fatal(volume, 0, SYS_HERE());
    }
    g_save.volume = lbm_open_volume(volume);
    if (g_save.volume == nullptr) {
        return false;
    }
    fs_seek(file, 0);
    g_save.file = file;
    g_save.done = done;
    g_save.next_block = 0;
    g_save.blocks = lbm_volume_blocks(volume);
    post_bool(save_run, true);
    return true;
}

bool otap_volume_load(u32 volume, FileHandle *file, OtapBackupDone done, bool empty_first) {
    if (g_load.file != nullptr || g_load.requested) {
        fatal(volume, 0, SYS_HERE());
    }
    fs_seek(file, 0);
    g_load.volume = volume;
    g_load.file = file;
    g_load.done = done;
    g_load.empty_first = empty_first;
    g_load.requested = true;
    g_load.request = LbmRequest{nullptr, nullptr, volume, load_granted};
    msg_post_call(TASK_DATABASE, load_submit);
    return true;
}
