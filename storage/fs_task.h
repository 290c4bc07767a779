// storage/fs_task.h: the FILESYSTEM task (task 2): every change to the file system, one request
// at a time, each inside one block-manager transaction on volume 6 whose completion runs once the
// change is on flash; the mount, the format and the start-up volume check.
//
// A request is a caller-owned FsRequest: the caller fills the fields its kind uses and submits it
// with one of the fs_*_async calls (any task, after fs_mount; before it is fatal). The caller
// must neither free nor change it until its callback has run, in the FILESYSTEM task; by then
// the request has left the queue, so the callback may submit it again. Results: FS_DONE,
// FS_NOT_FOUND (delete or rename of an absent file, a write through a handle whose file was
// deleted), FS_NO_ROOM (quota class full, no free block, or no free flash page for the change); a
// request that fails changes nothing.
//
// fs_mount(erase): the FILESYSTEM init hook, erase from the boot flag that asks for it.
// fs_start: once the block manager serves requests (the start-up, and the crash-record writer);
// the pending format or the volume check runs first, then the queue.
#pragma once
#include "platform/types.h"
#include "storage/fs_volume.h"

enum : u32 {
    FS_DONE = 0,
    FS_NOT_FOUND = 1,
    FS_NO_ROOM = 2,
};

enum : u32 {
    FS_REQ_CREATE = 0,
    FS_REQ_WRITE = 1,
    FS_REQ_DELETE = 2,
    FS_REQ_RENAME = 3,
    FS_REQ_CHECK = 4,  // internal: the start-up volume check
    FS_REQ_FLUSH = 5,
    FS_REQ_MARK_FORMAT = 6,
};

struct FsRequest;

// The completion, by kind: create gets the new handle on FS_DONE (the requester's, closed with
// fs_close), else null; write, delete and rename get the result; flush and mark-for-format get 0.
union FsCallback {
    void (*created)(u32 result, FileHandle *handle, FsRequest *request, void *context);
    void (*finished)(u32 result, FsRequest *request, void *context);
    void (*flushed)(FsRequest *request, void *context, u32 zero);
};

struct FsRequest {
    u32 kind;            // set by the submitting call
    FsRequest *next;     // the queue's link
    void *context;       // passed back to the callback
    FsCallback callback;
    const char *name;    // create, delete, rename: the file name (kept until the completion)
    FileHandle *file;    // write: the open file
    u32 size;            // create: the initial size (0 = none)
    const char *new_name;  // rename
    u32 offset;          // write: byte offset, FS_OFFSET_CURRENT = the handle's position
    u32 length;          // write: bytes
    const void *data;    // write: the bytes, null for 0xFF bytes
};

void fs_mount(bool erase);
void fs_start(void);

void fs_create_async(FsRequest *request);
// With FS_OFFSET_CURRENT the handle's position is taken as the offset and advanced by the length
// here, in the caller's task.
void fs_write_async(FsRequest *request);
void fs_delete_async(FsRequest *request);
void fs_rename_async(FsRequest *request);
// Completes once every change submitted before it is on flash.
void fs_flush_async(FsRequest *request);
// Clears the block count of block 0: the next start formats the volume.
void fs_mark_format_async(FsRequest *request);

// For tests and benchmarks: how long the start's work took, in microseconds of the system clock.
struct FsTaskStats {
    u64 mount_us;      // fs_mount
    u64 start_wait_us; // from fs_start until the block manager grants volume 6
    u64 start_work_us; // the format or the volume check, from the grant to its commit
    u32 formats;       // formats run since the mount (0 or 1)
    u32 recovered;     // lost blocks the check put back on the free list
};
void fs_task_stats(FsTaskStats *out);

// Event lines of the start-up volume check and the requests (aux1, aux2).
enum : s32 {
    FS_EVLOG_CHECK_FAILED = 388,  // the check failed: a format is marked (failure code, its aux)
    FS_EVLOG_RECOVERED = 397,     // lost blocks put back on the free list (blocks, 0)
    FS_EVLOG_DUPLICATES = 394,    // later headers of a name already in the directory dropped (n, 0)
    FS_EVLOG_NO_SPACE = 101,      // a request's buffer was refused for lack of flash space (block, 0)
};
