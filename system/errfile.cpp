// system/errfile.cpp: the crash record's file "err/1": written at the start after a crash,
// read, tested for and deleted by the consoles and the user interface.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"

namespace {

constexpr const char *ERRDUMP_ABSENT = "\"No error dump found\"";

KSem g_saved;          // posted when the line is on flash (or the record was dropped)
FsRequest g_create;    // the save's requests: one save per start
FsRequest g_write;
FileHandle *g_file;
char *g_text;

void errdump_written(u32 result, FsRequest *, void *) {
    if (result != FS_DONE) {
        evlog_record(ERRDUMP_EVLOG_WRITE_FAILED, SYS_HERE(), result, 0);
    }
    fs_close(&g_file);
    mem_free(g_text);
    g_text = nullptr;
    ksem_post(&g_saved);
}

struct DeleteRequest {
    FsRequest request;
    void (*callback)(void);
};

void errdump_deleted(u32, FsRequest *request, void *) {
    auto *d = reinterpret_cast<DeleteRequest *>(request);
    void (*callback)(void) = d->callback;
    mem_free(d);
    if (callback != nullptr) {
        callback();
    }
}

}  // namespace

void errdump_write_json(u32 error, FileHandle *file, FsRequest *, void *) {
    if (error == FS_NO_ROOM) {
        // The "err/" class is full of older files: this record is lost, the next starts go on.
        evlog_record(ERRDUMP_EVLOG_CLASS_FULL, SYS_HERE(), error, 0);
        ksem_post(&g_saved);
        return;
    }
    if (error != FS_DONE) {
        fatal(0, error, SYS_HERE());
    }
    if (file == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_file = file;
    g_text = static_cast<char *>(mem_alloc(CRASH_JSON_BYTES));
    const u32 length = errdump_format_json(g_text, CRASH_JSON_BYTES);
    g_write = FsRequest{};
    g_write.file = g_file;
    g_write.offset = 0;
    g_write.length = length;
    g_write.data = g_text;
    g_write.callback.finished = errdump_written;
    fs_write_async(&g_write);
}

void errdump_save_record(void) {
    if (!fs_is_mounted()) {
        // Only a start without the file system's task (a test of the task layer alone) gets here:
        // the record cannot be saved, and stopping again would only repeat the crash.
        evlog_record(ERRDUMP_EVLOG_NO_FILE_SYSTEM, SYS_HERE(), 0, 0);
        return;
    }
    fs_start();
    ksem_init(&g_saved, 0);
    g_create = FsRequest{};
    g_create.name = ERRDUMP_FILE;
    g_create.size = 0;
    g_create.callback.created = errdump_write_json;
    fs_create_async(&g_create);
    ksem_wait(&g_saved);
}

u32 errdump_read(char *buffer, u32 offset, u32 size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    FileHandle *file = nullptr;
    if (fs_exists(ERRDUMP_FILE) == 0 || fs_open(&file, ERRDUMP_FILE) != 0) {
        return offset == 0 ? snprintf_append(buffer, size, 0, "%s", ERRDUMP_ABSENT) : 0;
    }
    const u32 file_size = fs_size(file);
    const u32 from = offset < file_size ? offset : file_size;
    u32 length = file_size - from;
    if (length > size - 1) {
        length = size - 1;
    }
    if (length > 0 && fs_read(file, from, length, buffer) != 0) {
        length = 0;  // deleted since it was opened
    }
    buffer[length] = '\0';
    fs_close(&file);
    return length;
}

bool errdump_present(void) { return fs_exists(ERRDUMP_FILE) != 0; }

// ---------------------------------------------------------------------------------------------
// Writing the file anew: delete, create, write the line, then the completion.

namespace {

struct SaveState {
    bool pending;
    FsRequest remove;
    FsRequest create;
    FsRequest write;
    FileHandle *file;
    char *text;
    void (*done)(void);
};
SaveState g_save;

void save_finish(void) {
    if (g_save.file != nullptr) {
        fs_close(&g_save.file);
    }
    mem_free(g_save.text);
    g_save.text = nullptr;
    void (*done)(void) = g_save.done;
    g_save.done = nullptr;
    g_save.pending = false;
    if (done != nullptr) {
        done();
    }
}

void save_written(u32 result, FsRequest *, void *) {
    if (result != FS_DONE) {
        evlog_record(ERRDUMP_EVLOG_WRITE_FAILED, SYS_HERE(), result, 0);
    }
    save_finish();
}

void save_created(u32 error, FileHandle *file, FsRequest *, void *) {
    if (error != FS_DONE || file == nullptr) {
        evlog_record(ERRDUMP_EVLOG_CLASS_FULL, SYS_HERE(), error, 0);
        save_finish();
        return;
    }
    g_save.file = file;
    g_save.text = static_cast<char *>(mem_alloc(CRASH_JSON_BYTES));
    const u32 length = errdump_format_json(g_save.text, CRASH_JSON_BYTES);
    g_save.write = FsRequest{};
    g_save.write.file = g_save.file;
    g_save.write.offset = 0;
    g_save.write.length = length;
    g_save.write.data = g_save.text;
    g_save.write.callback.finished = save_written;
    fs_write_async(&g_save.write);
}

void save_removed(u32, FsRequest *, void *) {
    // A file that was not there is as good as a deleted one.
    g_save.create = FsRequest{};
    g_save.create.name = ERRDUMP_FILE;
    g_save.create.size = 0;
    g_save.create.callback.created = save_created;
    fs_create_async(&g_save.create);
}

}  // namespace

void errdump_save(void (*done)(void)) {
    if (!fs_is_mounted()) {
        evlog_record(ERRDUMP_EVLOG_NO_FILE_SYSTEM, SYS_HERE(), 1, 0);
        if (done != nullptr) {
            done();
        }
        return;
    }
    g_save.done = done;
    if (g_save.pending) {
        return;
    }
    g_save.pending = true;
    g_save.remove = FsRequest{};
    g_save.remove.name = ERRDUMP_FILE;
    g_save.remove.callback.finished = save_removed;
    fs_delete_async(&g_save.remove);
}

void errdump_delete(void (*callback)(void)) {
    auto *d = static_cast<DeleteRequest *>(mem_calloc(1, sizeof(DeleteRequest)));
    d->callback = callback;
    d->request.name = ERRDUMP_FILE;
    d->request.callback.finished = errdump_deleted;
    fs_delete_async(&d->request);
}

// ---------------------------------------------------------------------------------------------
// The error-screen notice.

namespace {
bool g_notice_read;  // the first call of this run has read the item
u8 g_notice;
}  // namespace

u8 errdump_notice_flag(void) {
    bool held = false;
    {
        KSchedGuard guard;  // one first call, whichever task comes first
        if (g_notice_read) {
            return g_notice;
        }
        u8 stored = 0;
        held = nv_read(ERRDUMP_NV_NOTICE, &stored, sizeof stored) == 1;
        g_notice = held ? stored : 1;
        g_notice_read = true;
    }
    if (held && nv_begin()) {  // the stored value has served this run
        nv_invalidate(ERRDUMP_NV_NOTICE);
        nv_end(nullptr);
    }
    return g_notice;
}

void errdump_notice_clear(void) {
    const u8 zero = 0;
    if (nv_begin()) {
        nv_write(ERRDUMP_NV_NOTICE, &zero, sizeof zero);
        nv_end(nullptr);
    }
}
