// otap/transfer/otap_files.cpp: the "ru/" tree's names, the shared file operations and the commit
// of an applied update file.
#include "otap/transfer/otap_files.h"

#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "otap/transfer/otap_file_header.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"

// ---- Names ------------------------------------------------------------------------------------

int otap_log_path(const char *name, char *buffer, u32 size) {
    return str_printf(buffer, size, "ru/l/%s", name);
}
int otap_record_path(const char *name, char *buffer, u32 size) {
    return str_printf(buffer, size, "ru/u/%s", name);
}
int otap_transfer_dir(char *buffer, u32 size) { return str_printf(buffer, size, "ru/t/"); }
int otap_transfer_path(u32 sufi, char *buffer, u32 size) {
    return str_printf(buffer, size, "ru/t/%08X.dat", sufi);
}
int otap_hole_map_path(u32 sufi, char *buffer, u32 size) {
    return str_printf(buffer, size, "ru/t/%08X.map", sufi);
}
int otap_partial_path(u32 sufi, char *buffer, u32 size) {
    return str_printf(buffer, size, "ru/t/%08X.prt", sufi);
}
int otap_state_path(const char *name, char *buffer, u32 size) {
    return str_printf(buffer, size, "ru/t/%s", name);
}
int otap_committed_dir(char *buffer, u32 size) { return str_printf(buffer, size, "ru/c/"); }
int otap_committed_path(u32 sufi, char *buffer, u32 size) {
    return str_printf(buffer, size, "ru/c/%08X.dat", sufi);
}
int otap_backup_dir(char *buffer, u32 size) { return str_printf(buffer, size, "ru/b/"); }
int otap_backup_path(u32 number, char *buffer, u32 size) {
    return str_printf(buffer, size, "ru/b/%02X", number);
}

// "ru/t/", hexadecimal digits (at most eight), a point and at least one more character.
u32 otap_transfer_path_sufi(const char *name) {
    static constexpr char kDir[] = "ru/t/";
    if (name == nullptr || str_ncmp(name, kDir, sizeof kDir - 1) != 0) {
        return OTAP_NO_SUFI;
    }
    const char *p = name + sizeof kDir - 1;
    u32 value = 0;
    u32 digits = 0;
    for (; str_is_hex_digit(*p); ++p, ++digits) {
        value = value << 4 | str_hex_value(*p);
    }
    if (digits == 0 || digits > 8 || p[0] != '.' || p[1] == '\0') {
        return OTAP_NO_SUFI;
    }
    return value;
}

// ---- Waiting operations ---------------------------------------------------------------------

namespace {

struct Waiter {
    KSem done;
    u32 result;
    FileHandle *handle;
    FsRequest request;
};

void waiter_created(u32 result, FileHandle *handle, FsRequest *, void *context) {
    Waiter *w = static_cast<Waiter *>(context);
    if (w->handle != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    w->result = result;
    w->handle = handle;
    ksem_post(&w->done);
}

void waiter_finished(u32 result, FsRequest *, void *context) {
    Waiter *w = static_cast<Waiter *>(context);
    w->result = result;
    ksem_post(&w->done);
}

void waiter_init(Waiter *w, FsCallback callback) {
    *w = Waiter{};
    ksem_init(&w->done, 0);
    w->request.context = w;
    w->request.callback = callback;
}

u32 waiter_run(Waiter *w, void (*submit)(FsRequest *)) {
    submit(&w->request);
    ksem_wait(&w->done);
    ksem_destroy(&w->done);
    return w->result;
}

}  // namespace

u32 otap_file_open_or_create(FileHandle **handle, const char *name) {
    *handle = nullptr;
    const int opened = fs_open(handle, name);
    if (opened != 1) {
        return static_cast<u32>(opened);
    }
    if (*handle != nullptr) {
        evlog_record(OTAP_FILES_EVLOG_HANDLE_LEFT, __builtin_return_address(0), 0, 0);
        fs_close(handle);
    }
    Waiter w;
    waiter_init(&w, {.created = waiter_created});
    w.request.name = name;
    const u32 result = waiter_run(&w, fs_create_async);
    *handle = w.handle;
    return result;
}

u32 otap_file_write_at(FileHandle *handle, u32 offset, const void *data, u32 length) {
    Waiter w;
    waiter_init(&w, {.finished = waiter_finished});
    w.request.file = handle;
    w.request.offset = offset;
    w.request.length = length;
    w.request.data = data;
    return waiter_run(&w, fs_write_async);
}

u32 otap_file_write(FileHandle *handle, const void *data, u32 length) {
    return otap_file_write_at(handle, FS_OFFSET_CURRENT, data, length);
}

u32 otap_file_delete(const char *name) {
    Waiter w;
    waiter_init(&w, {.finished = waiter_finished});
    w.request.name = name;
    return waiter_run(&w, fs_delete_async);
}

// ---- Requests that do not wait -----------------------------------------------------------------

namespace {

struct NameRequest {
    FsRequest request;
    void (*callback)(u32 result, void *context);
    void *context;
    u32 result;
    char name[OTAP_PATH_BYTES];
    char new_name[OTAP_PATH_BYTES];
};

void name_request_done(void *payload) {
    NameRequest *r;
    std::memcpy(&r, payload, sizeof r);
    if (r->callback != nullptr) {
        r->callback(r->result, r->context);
    }
    mem_delete(r);
}

// In the file system's task: only hands the request back to FS_CLIENT.
void name_request_finished(u32 result, FsRequest *, void *context) {
    NameRequest *r = static_cast<NameRequest *>(context);
    r->result = result;
    void *payload = msg_alloc_call(TASK_FS_CLIENT, name_request_done, sizeof r);
    std::memcpy(payload, &r, sizeof r);
    msg_post(TASK_FS_CLIENT);
}

NameRequest *name_request_new(const char *name, const char *new_name) {
    NameRequest *r = mem_new<NameRequest>();
    *r = NameRequest{};
    str_lcpy(r->name, name, sizeof r->name);
    r->request.context = r;
    r->request.callback.finished = name_request_finished;
    r->request.name = r->name;
    if (new_name != nullptr) {
        str_lcpy(r->new_name, new_name, sizeof r->new_name);
        r->request.new_name = r->new_name;
    }
    return r;
}

}  // namespace

void otap_file_delete_async(const char *name) {
    fs_delete_async(&name_request_new(name, nullptr)->request);
}

void otap_file_rename_async(const char *old_name, const char *new_name,
                            void (*callback)(u32 result, void *context), void *context) {
    NameRequest *r = name_request_new(old_name, new_name);
    r->callback = callback;
    r->context = context;
    fs_rename_async(&r->request);
}

// ---- Commit -------------------------------------------------------------------------------------

namespace {

struct OtapCommitState {
    u32 sufi = OTAP_NO_SUFI;
    void (*completion)(u32 ok) = nullptr;
    u8 *buffer = nullptr;
    u16 length = 0;
    FileHandle *handle = nullptr;
    char name[OTAP_PATH_BYTES] = {};
    FsRequest request = {};
};
OtapCommitState g_commit;

struct StepPayload {
    u32 result;
    FileHandle *handle;
};

void post_step(MsgCallFn step, u32 result, FileHandle *handle) {
    const StepPayload p{result, handle};
    void *payload = msg_alloc_call(TASK_FS_CLIENT, step, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    msg_post(TASK_FS_CLIENT);
}

StepPayload step_payload(void *payload) {
    StepPayload p;
    std::memcpy(&p, payload, sizeof p);
    return p;
}

void commit_end_step(void *payload) { otap_commit_finish(step_payload(payload).result); }

void commit_deleted(u32 result, FsRequest *, void *) {
    post_step(commit_end_step, result == FS_DONE ? 1 : 0, nullptr);
}

void commit_written_step(void *payload) {
    const StepPayload p = step_payload(payload);
    if (g_commit.handle == nullptr || g_commit.buffer == nullptr) {
        evlog_record(OTAP_FILES_EVLOG_NO_BUFFER, __builtin_return_address(0), g_commit.sufi, 1);
    }
    fs_close(&g_commit.handle);
    mem_free(g_commit.buffer);
    g_commit.buffer = nullptr;
    if (p.result != FS_DONE) {
        otap_commit_finish(0);
        return;
    }
    otap_transfer_path(g_commit.sufi, g_commit.name, sizeof g_commit.name);
    g_commit.request = FsRequest{};
    g_commit.request.name = g_commit.name;
    g_commit.request.callback.finished = commit_deleted;
    fs_delete_async(&g_commit.request);
}

void commit_written(u32 result, FsRequest *, void *) {
    post_step(commit_written_step, result, nullptr);
}

void commit_write_step(void *payload) {
    const StepPayload p = step_payload(payload);
    if (g_commit.handle != nullptr) {
        fatal(g_commit.sufi, 0, SYS_HERE());
    }
    if (g_commit.buffer == nullptr) {
        evlog_record(OTAP_FILES_EVLOG_NO_BUFFER, __builtin_return_address(0), g_commit.sufi, 0);
    }
    if (p.handle == nullptr || g_commit.buffer == nullptr) {
        FileHandle *h = p.handle;
        fs_close(&h);
        otap_commit_finish(0);
        return;
    }
    g_commit.handle = p.handle;
    g_commit.request = FsRequest{};
    g_commit.request.file = g_commit.handle;
    g_commit.request.offset = 0;
    g_commit.request.length = g_commit.length;
    g_commit.request.data = g_commit.buffer;
    g_commit.request.callback.finished = commit_written;
    fs_write_async(&g_commit.request);
}

void commit_created(u32 result, FileHandle *handle, FsRequest *, void *) {
    post_step(commit_write_step, result, result == FS_DONE ? handle : nullptr);
}

// Reads the header and the first keep data bytes of the received file into the receipt buffer;
// false when the file cannot serve.
bool commit_read_receipt(const char *transfer, u32 keep) {
    FileHandle *f = nullptr;
    if (fs_open(&f, transfer) != 0) {
        return false;
    }
    OtapFileHeader *h = otap_parse_file_header(f);
    if (h == nullptr) {
        fs_close(&f);
        return false;
    }
    const u32 size = fs_size(f);
    const u32 pos = fs_tell(f);
    const u32 header_bytes = otap_hdr_size(h);
    if (size < pos || size - pos < keep || header_bytes + keep > 0xFFFF) {
        fs_close(&f);
        otap_hdr_free(h);
        return false;
    }
    otap_hdr_set_data_crc(h, 0);
    otap_hdr_set_data_length(h, keep);
    const u32 length = header_bytes + keep;
    g_commit.buffer = static_cast<u8 *>(mem_alloc(length));
    otap_hdr_serialize(h, g_commit.buffer, length);
    otap_hdr_free(h);
    if (keep != 0) {
        fs_read(f, FS_OFFSET_CURRENT, keep, g_commit.buffer + header_bytes);
    }
    fs_close(&f);
    g_commit.length = static_cast<u16>(length);
    return true;
}

}  // namespace

int otap_commit_file(u32 sufi, u32 keep, void (*completion)(u32 ok)) {
    if (g_commit.sufi != OTAP_NO_SUFI) {
        return 0;
    }
    if (g_commit.buffer != nullptr) {
        fatal(g_commit.sufi, 1, SYS_HERE());
    }
    if (g_commit.handle != nullptr) {
        evlog_record(OTAP_FILES_EVLOG_RECEIPT_HANDLE, __builtin_return_address(0), sufi, 0);
    }
    char transfer[OTAP_PATH_BYTES];
    otap_transfer_path(sufi, transfer, sizeof transfer);
    otap_committed_path(sufi, g_commit.name, sizeof g_commit.name);
    if (fs_exists(transfer) != 0) {
        g_commit.length = 0;
        g_commit.sufi = sufi;
        if (!commit_read_receipt(transfer, keep)) {
            otap_commit_finish(0);
            return 0;
        }
        g_commit.completion = completion;
        FileHandle *receipt = nullptr;
        if (fs_open(&receipt, g_commit.name) == 0) {
            post_step(commit_write_step, 0, receipt);
        } else {
            g_commit.request = FsRequest{};
            g_commit.request.name = g_commit.name;
            g_commit.request.callback.created = commit_created;
            fs_create_async(&g_commit.request);
        }
        return 1;
    }
    if (fs_exists(g_commit.name) != 0) {
        // Committed before (a restart came between the receipt and the delete of the file).
        g_commit.sufi = sufi;
        g_commit.completion = completion;
        post_step(commit_end_step, 1, nullptr);
        return 1;
    }
    return 0;
}

void otap_commit_finish(u32 ok) {
    g_commit.sufi = OTAP_NO_SUFI;
    void (*completion)(u32) = g_commit.completion;
    g_commit.completion = nullptr;
    mem_free(g_commit.buffer);
    g_commit.buffer = nullptr;
    fs_close(&g_commit.handle);
    g_commit.length = 0;
    if (completion != nullptr) {
        completion(ok);
    }
}
