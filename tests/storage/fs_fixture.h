// tests/storage/fs_fixture.h: what the file system's board tests share. Scenarios run in a boot
// of the radio and use the file system as its clients do: requests submitted from their own
// thread and waited for on a semaphore, reads in the calling thread. Results that do not fit the
// boot's 32-bit code travel through fstest::shared(), memory that every boot inherits.
#pragma once
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/hw/cfi_flash_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"
#include "platform/byteorder.h"
#include "storage/lbm.h"

// In a scenario: fails the boot with the line number unless cond holds.
#define FS_REQUIRE(cond)          \
    do {                          \
        if (!(cond)) {            \
            return __LINE__;      \
        }                         \
    } while (0)

namespace fstest {

struct Shared {
    u32 steps_at_start;  // flash steps counted by the model when the operation began
    u32 steps_at_end;
    u32 words[64];
};

inline Shared *shared() {
    static Shared *s = [] {
        void *p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                       -1, 0);
        return static_cast<Shared *>(p);
    }();
    return s;
}
inline Shared *const g_shared_at_start = shared();

inline u32 flash_steps() { return cfi_flash_model_programs() + cfi_flash_model_erases(); }

// ---- requests, waited for -----------------------------------------------------------------------

struct Waiter {
    KSem done;
    u32 result;
    FileHandle *handle;
    FsRequest request;
};

inline void on_created(u32 result, FileHandle *handle, FsRequest *, void *context) {
    Waiter *w = static_cast<Waiter *>(context);
    w->result = result;
    w->handle = handle;
    ksem_post(&w->done);
}
inline void on_finished(u32 result, FsRequest *, void *context) {
    Waiter *w = static_cast<Waiter *>(context);
    w->result = result;
    ksem_post(&w->done);
}
inline void on_flushed(FsRequest *, void *context, u32) {
    Waiter *w = static_cast<Waiter *>(context);
    w->result = 0;
    ksem_post(&w->done);
}

// Readies w for one request: a fresh waiter, the request's context and its completion (by kind:
// created, finished or flushed).
inline void prepare(Waiter &w, FsCallback completion) {
    w = Waiter{};
    ksem_init(&w.done, 0);
    w.request.context = &w;
    w.request.callback = completion;
}
// Submits w's request with submit and waits for its completion; the result.
inline u32 submit_and_wait(Waiter &w, void (*submit)(FsRequest *)) {
    submit(&w.request);
    ksem_wait(&w.done);
    return w.result;
}

// Creates name with size; *handle gets the new handle (null unless done), or it is closed.
inline u32 create(const char *name, u32 size = 0, FileHandle **handle = nullptr) {
    Waiter w;
    prepare(w, {.created = on_created});
    w.request.name = name;
    w.request.size = size;
    const u32 r = submit_and_wait(w, fs_create_async);
    if (handle != nullptr) {
        *handle = w.handle;
    } else {
        fs_close(&w.handle);
    }
    return r;
}
inline u32 write(FileHandle *file, u32 offset, const void *data, u32 length) {
    Waiter w;
    prepare(w, {.finished = on_finished});
    w.request.file = file;
    w.request.offset = offset;
    w.request.length = length;
    w.request.data = data;
    return submit_and_wait(w, fs_write_async);
}
// A delete (new_name null) or a rename of name.
inline u32 name_request(void (*submit)(FsRequest *), const char *name, const char *new_name) {
    Waiter w;
    prepare(w, {.finished = on_finished});
    w.request.name = name;
    w.request.new_name = new_name;
    return submit_and_wait(w, submit);
}
inline u32 remove_file(const char *name) { return name_request(fs_delete_async, name, nullptr); }
inline u32 rename_file(const char *name, const char *new_name) {
    return name_request(fs_rename_async, name, new_name);
}
// A flush or a mark for a format: requests without fields, completed with 0.
inline u32 flush_request(void (*submit)(FsRequest *)) {
    Waiter w;
    prepare(w, {.flushed = on_flushed});
    return submit_and_wait(w, submit);
}
inline u32 flush() { return flush_request(fs_flush_async); }
inline u32 mark_format() { return flush_request(fs_mark_format_async); }

// Creates name holding data, through requests.
inline u32 put(const char *name, const std::vector<u8> &data) {
    FileHandle *h = nullptr;
    u32 r = create(name, 0, &h);
    if (r == FS_DONE && !data.empty()) {
        r = write(h, 0, data.data(), static_cast<u32>(data.size()));
    }
    fs_close(&h);
    return r;
}
// The contents of name read through fs_open and fs_read; empty with *found false when absent.
inline std::vector<u8> get(const char *name, bool *found = nullptr) {
    FileHandle *h = nullptr;
    const bool ok = fs_open(&h, name) == 0;
    if (found != nullptr) {
        *found = ok;
    }
    if (!ok) {
        return {};
    }
    std::vector<u8> data(fs_size(h));
    fs_read(h, 0, static_cast<u32>(data.size()), data.data());
    fs_close(&h);
    return data;
}

inline std::vector<u8> pattern(u32 n, u32 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>(i * 13 + seed * 101 + (i >> 8) * 7);
    }
    return v;
}

// ---- raw changes to volume 6, as damage would make them --------------------------------------

struct RawWrite {
    u32 block;
    u32 offset;
    std::vector<u8> bytes;
    LbmRequest request;
    LbmVersion *version;
    KSem done;
};
inline void raw_committed(void *argument) { ksem_post(&static_cast<RawWrite *>(argument)->done); }
inline void raw_buffer(int status, LbmBuffer *buffer, void *argument) {
    RawWrite *w = static_cast<RawWrite *>(argument);
    if (status == LBM_OK) {
        lbm_buffer_write(buffer, w->offset, static_cast<u32>(w->bytes.size()), w->bytes.data());
        lbm_buffer_release(&buffer);
    }
    lbm_commit(w->version, raw_committed, w);
    lbm_handle_release(&w->version);
}
inline void raw_granted(LbmRequest *request, int, LbmVersion *version) {
    RawWrite *w = static_cast<RawWrite *>(request->argument);
    w->version = version;
    lbm_get_buffer(version, w->block, w, raw_buffer);
}
inline void raw_submit(void *payload) {
    RawWrite *w;
    std::memcpy(&w, payload, sizeof w);
    lbm_submit_request(&w->request);
}
// Writes bytes at offset of block of volume 6 in a transaction of its own, past the file system.
inline void raw_write(u32 block, u32 offset, std::vector<u8> bytes) {
    RawWrite w{block, offset, std::move(bytes), {}, nullptr, {}};
    ksem_init(&w.done, 0);
    w.request = LbmRequest{nullptr, &w, FS_VOLUME, raw_granted};
    RawWrite *p = &w;
    void *m = msg_alloc_call(TASK_DATABASE, raw_submit, sizeof p);
    std::memcpy(m, &p, sizeof p);
    msg_post(TASK_DATABASE);
    ksem_wait(&w.done);
}
inline u32 header_block_of(const char *name) {
    FileHandle *h = nullptr;
    if (fs_open(&h, name) != 0) {
        return 0;
    }
    const u32 b = h->header;
    fs_close(&h);
    return b;
}

// ---- on the host --------------------------------------------------------------------------------

inline fsinspect::RamVolume volume_of(sim::Board &board) {
    return fsinspect::RamVolume(
        fsinspect::volume_from_flash(board.flash().image(), FS_VOLUME, lbm_volume_blocks(FS_VOLUME)));
}

}  // namespace fstest
