// storage/fs_task.cpp: the FILESYSTEM task's side of the file system: the request queue, the
// serving of one request per block-manager transaction on volume 6, the mount, the format and
// the start-up volume check.
//
// The block manager's writer calls run in the DATABASE task only. The FILESYSTEM task serves a
// request with plain code and hands every writer step to DATABASE as a deferred call, waiting for
// it on a semaphore: a buffer's write, the transaction's discards, the commit or the abort. Its
// own changes collect in a small write-back cache of whole blocks, so that the many small changes
// to block 0 and to index blocks while blocks move between lists cost one buffer write each.
// Discards are kept as a bitmap until the block is written or the transaction ends.
#include "storage/fs_task.h"

#include <cstring>

#include "BaseLibrary/bitset.h"
#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/fs_internal.h"
#include "storage/lbm.h"

namespace {

constexpr u32 CACHE_BLOCKS = 8;

struct CacheEntry {
    u32 block;
    u32 age;
    bool used;
    bool dirty;
    u8 data[FS_BLOCK_BYTES];
};

// The open transaction as the layout code's device.
struct Txn {
    LbmVersion *version;
    CacheEntry *cache;  // CACHE_BLOCKS entries
    u16 *discards;      // one bit per block
    bool any_discard;
    bool refused;       // a buffer was refused for lack of flash space: the transaction fails
    u32 clock;
};

FsVolume g_vol;
Txn g_txn;
bool g_mounted;
bool g_format_pending;
bool g_started;
FsRequest *g_head;  // the request being served, or next to be
FsRequest *g_tail;
FsRequest g_check_request;
LbmRequest g_lbm_request;
LbmRequest g_format_request;
FsTaskStats g_stats;
u64 g_start_us;
// What the head request's completion reports.
u32 g_done_result;
FileHandle *g_done_handle;

// ---- DATABASE calls -------------------------------------------------------------------------

struct DbJob {
    void (*work)(DbJob *job);
    KSem done;
    u32 block;
    const u8 *data;
    LbmCallback callback;
    void *argument;
    bool refused;  // the block manager refused a buffer for lack of flash space
};

void db_job_run(void *payload) {
    DbJob *job;
    std::memcpy(&job, payload, sizeof job);
    job->work(job);
}

// Runs job->work in the DATABASE task and waits until it posts job->done.
void db_call(DbJob *job) {
    ksem_init(&job->done, 0);
    void *m = msg_alloc_call(TASK_DATABASE, db_job_run, sizeof job);
    std::memcpy(m, &job, sizeof job);
    msg_post(TASK_DATABASE);
    ksem_wait(&job->done);
    ksem_destroy(&job->done);
}

void apply_discard(u32 block) {
    if (bits_test(g_txn.discards, block)) {
        bits_clear(g_txn.discards, block);
        lbm_discard_block(g_txn.version, block);
    }
}

void buffer_granted(int status, LbmBuffer *buffer, void *argument) {
    DbJob *job = static_cast<DbJob *>(argument);
    if (status == LBM_NO_SPACE) {
        job->refused = true;
        ksem_post(&job->done);
        return;
    }
    if (status != LBM_OK) {
        fatal(static_cast<u32>(status), job->block, SYS_HERE());
    }
    lbm_buffer_write(buffer, 0, FS_BLOCK_BYTES, job->data);
    lbm_buffer_release(&buffer);
    ksem_post(&job->done);
}

void write_block_work(DbJob *job) {
    apply_discard(job->block);
    lbm_get_buffer(g_txn.version, job->block, job, buffer_granted);
}

void discards_work(DbJob *job) {
    const u32 blocks = lbm_volume_blocks(FS_VOLUME);
    for (u32 b = bits_find(g_txn.discards, 0, blocks, 1); b < blocks;
         b = bits_find(g_txn.discards, b + 1, blocks, 1)) {
        apply_discard(b);
    }
    ksem_post(&job->done);
}

void commit_work(DbJob *job) {
    lbm_commit(g_txn.version, job->callback, job->argument);
    lbm_handle_release(&g_txn.version);
    ksem_post(&job->done);
}

void abort_work(DbJob *job) {
    lbm_abort(&g_txn.version);
    ksem_post(&job->done);
}

// ---- the transaction device -----------------------------------------------------------------

CacheEntry *cache_find(u32 block) {
    for (u32 i = 0; i < CACHE_BLOCKS; ++i) {
        CacheEntry &e = g_txn.cache[i];
        if (e.used && e.block == block) {
            e.age = ++g_txn.clock;
            return &e;
        }
    }
    return nullptr;
}

// Once a buffer was refused the transaction can only fail: later blocks are dropped unwritten.
void cache_write_back(CacheEntry &e) {
    if (e.used && e.dirty) {
        if (!g_txn.refused) {
            DbJob job{write_block_work, {}, e.block, e.data, nullptr, nullptr, false};
            db_call(&job);
            if (job.refused) {
                g_txn.refused = true;
                evlog_record(FS_EVLOG_NO_SPACE, SYS_HERE(), e.block, 0);
            }
        }
        e.dirty = false;
    }
}

void txn_read(void *, u32 block, u32 offset, u32 length, void *dest) {
    if (const CacheEntry *e = cache_find(block)) {
        std::memcpy(dest, e->data + offset, length);
    } else if (bits_test(g_txn.discards, block)) {
        std::memset(dest, 0xFF, length);
    } else {
        lbm_read(g_txn.version, block, offset, length, dest);
    }
}

void txn_write(void *, u32 block, u32 offset, u32 length, const void *data) {
    if (offset > FS_BLOCK_BYTES || length > FS_BLOCK_BYTES - offset) {
        fatal(block, offset + length, SYS_HERE());
    }
    CacheEntry *e = cache_find(block);
    if (e == nullptr) {
        e = &g_txn.cache[0];
        for (u32 i = 0; i < CACHE_BLOCKS; ++i) {
            CacheEntry &c = g_txn.cache[i];
            if (!c.used) {
                e = &c;
                break;
            }
            if (c.age < e->age) {
                e = &c;
            }
        }
        cache_write_back(*e);
        txn_read(nullptr, block, 0, FS_BLOCK_BYTES, e->data);
        e->used = true;
        e->dirty = false;
        e->block = block;
        e->age = ++g_txn.clock;
    }
    std::memcpy(e->data + offset, data, length);
    e->dirty = true;
}

void txn_discard(void *, u32 block) {
    for (u32 i = 0; i < CACHE_BLOCKS; ++i) {
        CacheEntry &e = g_txn.cache[i];
        if (e.used && e.block == block) {
            e.used = false;
            e.dirty = false;
        }
    }
    bits_set(g_txn.discards, block);
    g_txn.any_discard = true;
}

void txn_begin(LbmVersion *version) {
    if (g_txn.version != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_txn.version = version;
    for (u32 i = 0; i < CACHE_BLOCKS; ++i) {
        g_txn.cache[i].used = false;
        g_txn.cache[i].dirty = false;
    }
    g_txn.any_discard = false;
    g_txn.refused = false;
}

// Everything the transaction holds in RAM goes into the block manager's buffers.
void txn_flush(void) {
    for (u32 i = 0; i < CACHE_BLOCKS; ++i) {
        cache_write_back(g_txn.cache[i]);
    }
    if (g_txn.any_discard && !g_txn.refused) {
        DbJob job{discards_work, {}, 0, nullptr, nullptr, nullptr, false};
        db_call(&job);
        g_txn.any_discard = false;
    }
}

void txn_abort(void) {
    const u32 blocks = lbm_volume_blocks(FS_VOLUME);
    for (u32 b = 0; b < blocks; ++b) {
        bits_clear(g_txn.discards, b);
    }
    DbJob job{abort_work, {}, 0, nullptr, nullptr, nullptr, false};
    db_call(&job);
    g_txn.version = nullptr;
}

// Commits, or aborts and answers false when a buffer was refused for lack of flash space.
bool txn_commit(LbmCallback callback, void *argument) {
    txn_flush();
    if (g_txn.refused) {
        txn_abort();
        return false;
    }
    DbJob job{commit_work, {}, 0, nullptr, callback, argument, false};
    db_call(&job);
    g_txn.version = nullptr;
    return true;
}

// ---- the queue ------------------------------------------------------------------------------

void lbm_submit_call(void *payload) {
    LbmRequest *r;
    std::memcpy(&r, payload, sizeof r);
    lbm_submit_request(r);
}

void submit_lbm(LbmRequest *request) {
    void *m = msg_alloc_call(TASK_DATABASE, lbm_submit_call, sizeof request);
    std::memcpy(m, &request, sizeof request);
    msg_post(TASK_DATABASE);
}

void fs_kick(void) {
    if (!g_mounted || g_format_pending) {
        fatal(g_mounted, g_format_pending, SYS_HERE());
    }
    submit_lbm(&g_lbm_request);
}

void fs_enqueue(FsRequest *request) {
    bool was_empty;
    {
        KSchedGuard lock;
        request->next = nullptr;
        was_empty = g_head == nullptr;
        if (was_empty) {
            g_head = request;
        } else {
            g_tail->next = request;
        }
        g_tail = request;
    }
    if (was_empty && !g_format_pending && request->kind != FS_REQ_CHECK) {
        fs_kick();
    }
}

// The head request leaves the queue; the next one is kicked. Returns the one that left.
FsRequest *fs_dequeue(void) {
    FsRequest *done;
    bool more;
    {
        KSchedGuard lock;
        done = g_head;
        if (done == nullptr) {
            fatal(0, 0, SYS_HERE());
        }
        g_head = done->next;
        if (g_head == nullptr) {
            g_tail = nullptr;
        }
        more = g_head != nullptr;
    }
    if (more) {
        fs_kick();
    }
    return done;
}

// The completion of the head request: it leaves the queue and its callback runs.
void fs_complete(void *) {
    FsRequest *r = fs_dequeue();
    const u32 result = g_done_result;
    FileHandle *handle = g_done_handle;
    g_done_handle = nullptr;
    switch (r->kind) {
    case FS_REQ_CREATE:
        if (r->callback.created != nullptr) {
            r->callback.created(result, handle, r, r->context);
        } else {
            fs_close(&handle);
        }
        break;
    case FS_REQ_WRITE:
    case FS_REQ_DELETE:
    case FS_REQ_RENAME:
        if (r->callback.finished != nullptr) {
            r->callback.finished(result, r, r->context);
        }
        break;
    case FS_REQ_FLUSH:
    case FS_REQ_MARK_FORMAT:
        if (r->callback.flushed != nullptr) {
            r->callback.flushed(r, r->context, 0);
        }
        break;
    default:
        fatal(r->kind, 0, SYS_HERE());
    }
}

// Commit callback (DATABASE task): the change is on flash.
void fs_on_flash(void *) { msg_post_call(TASK_FILESYSTEM, fs_complete); }

// The free list and the quota counts as the volume's current version holds them.
void reload_state(void) {
    LbmVersion *v = lbm_open_volume(FS_VOLUME);
    if (v == nullptr) {
        fatal(FS_VOLUME, 0, SYS_HERE());
    }
    FsVolume view = g_vol;
    view.dev = fs_version_dev(v);
    fs_vol_load_free(&view);
    fs_vol_account(&view, false);
    g_vol.free = view.free;
    for (u32 c = 0; c < FS_QUOTA_CLASSES; ++c) {
        g_vol.quota[c].used = view.quota[c].used;
    }
    lbm_handle_release(&v);
}

// The request fails with result; the transaction is aborted already when aborted is set.
void fs_fail(u32 result, bool aborted) {
    if (!aborted) {
        txn_abort();
    }
    reload_state();
    fs_close(&g_done_handle);
    g_done_result = result;
    fs_complete(nullptr);
}

// A request refused a buffer for lack of flash space fails with FS_NO_ROOM (what it met after
// the refusal, damage included, is not its own doing).
void finish(u32 result) {
    if (g_txn.refused) {
        fs_fail(FS_NO_ROOM, false);
        return;
    }
    if (result == FS_DAMAGED) {
        fatal(g_head->kind, result, SYS_HERE());
    }
    if (result != FS_DONE) {
        fs_fail(result, false);
        return;
    }
    g_done_result = FS_DONE;
    if (!txn_commit(fs_on_flash, nullptr)) {
        fs_fail(FS_NO_ROOM, true);
    }
}

// ---- the volume check -----------------------------------------------------------------------

FsCheckFailure g_check_failure;

void fs_check_fatal(void *) { fatal(g_check_failure.code, g_check_failure.aux, SYS_HERE()); }
void fs_check_marked(void *) { msg_post_call(TASK_FILESYSTEM, fs_check_fatal); }

void fs_check_volume(void) {
    // A name held by two headers (damage) is kept at its first, the one a lookup finds.
    u32 *seen = static_cast<u32 *>(mem_alloc(g_vol.dev.blocks * sizeof(u32)));
    const u32 duplicates = fs_vol_drop_duplicates(&g_vol, seen);
    mem_free(seen);
    if (duplicates != 0) {
        evlog_record(FS_EVLOG_DUPLICATES, SYS_HERE(), duplicates, 0);
    }
    u16 *bitmap = bits_alloc(g_vol.dev.blocks);
    if (!fs_vol_check(g_vol, bitmap, &g_check_failure)) {
        mem_free(bitmap);
        evlog_record(FS_EVLOG_CHECK_FAILED, SYS_HERE(), g_check_failure.code, g_check_failure.aux);
        fs_vol_mark_format(&g_vol);
        if (!txn_commit(fs_check_marked, nullptr)) {
            fs_check_marked(nullptr);  // no room for the mark: the stop still follows
        }
        return;
    }
    const u32 recovered = fs_vol_recover(&g_vol, bitmap);
    g_stats.recovered = recovered;
    mem_free(bitmap);
    if (recovered != 0) {
        evlog_record(FS_EVLOG_RECOVERED, SYS_HERE(), recovered, 0);
    }
    if (fs_vol_account(&g_vol, true) < 0 && !g_txn.refused) {
        fatal(0, 0, SYS_HERE());
    }
    if (!txn_commit(nullptr, nullptr)) {
        reload_state();  // no room for the repairs: the next start tries again
    }
    g_stats.start_work_us = sys_time_us() - g_start_us - g_stats.start_wait_us;
    fs_dequeue();
}

// ---- serving --------------------------------------------------------------------------------

struct Granted {
    int status;
    LbmVersion *version;
};

void fs_worker(void *payload) {
    Granted g;
    std::memcpy(&g, payload, sizeof g);
    if (g.status != LBM_OK || g_head == nullptr || g_txn.version != nullptr) {
        fatal(static_cast<u32>(g.status), g_head == nullptr, SYS_HERE());
    }
    txn_begin(g.version);
    FsRequest *r = g_head;
    if (r->kind == FS_REQ_CHECK) {
        g_stats.start_wait_us = sys_time_us() - g_start_us;
    }
    g_done_handle = nullptr;
    switch (r->kind) {
    case FS_REQ_CREATE: {
        u32 header = 0;
        const u32 result = fs_vol_create(&g_vol, r->name, r->size, &header);
        if (result == FS_DONE) {
            g_done_handle = static_cast<FileHandle *>(mem_calloc(1, sizeof(FileHandle)));
            FileHandle *h = g_done_handle;
            fs_load_header(g_vol.dev, header, h);
        }
        finish(result);
        break;
    }
    case FS_REQ_WRITE: {
        FileHandle *f = r->file;
        if (f == nullptr || f->header == 0 || f->header >= g_vol.dev.blocks) {
            fatal(0, 0, SYS_HERE());
        }
        if (!fs_handle_live(g_vol.dev, f)) {
            finish(FS_NOT_FOUND);  // deleted since it was opened: its blocks are not its own
            break;
        }
        fs_load_header(g_vol.dev, f->header, f);
        const u32 result = fs_vol_write(&g_vol, f->header, r->offset, r->length, r->data);
        if (result == FS_DONE) {
            fs_load_header(g_vol.dev, f->header, f);
        }
        finish(result);
        break;
    }
    case FS_REQ_DELETE:
        finish(fs_vol_delete(&g_vol, r->name));
        break;
    case FS_REQ_RENAME:
        finish(fs_vol_rename(&g_vol, r->name, r->new_name));
        break;
    case FS_REQ_CHECK:
        fs_check_volume();
        break;
    case FS_REQ_FLUSH:
        finish(FS_DONE);
        break;
    case FS_REQ_MARK_FORMAT:
        fs_vol_mark_format(&g_vol);
        finish(FS_DONE);
        break;
    default:
        fatal(r->kind, 0, SYS_HERE());
    }
}

void fs_lbm_granted(LbmRequest *, int status, LbmVersion *version) {
    const Granted g{status, version};
    void *m = msg_alloc_call(TASK_FILESYSTEM, fs_worker, sizeof g);
    std::memcpy(m, &g, sizeof g);
    msg_post(TASK_FILESYSTEM);
}

// ---- format and start -----------------------------------------------------------------------

void fs_format(void *payload) {
    Granted g;
    std::memcpy(&g, payload, sizeof g);
    if (g.status != LBM_OK) {
        fatal(static_cast<u32>(g.status), 0, SYS_HERE());
    }
    txn_begin(g.version);
    g_stats.start_wait_us = sys_time_us() - g_start_us;
    fs_vol_format(&g_vol);
    if (!txn_commit(nullptr, nullptr)) {
        fatal(FS_VOLUME, 0, SYS_HERE());
    }
    g_stats.start_work_us = sys_time_us() - g_start_us - g_stats.start_wait_us;
    ++g_stats.formats;
    g_format_pending = false;
    if (g_head != nullptr) {
        fs_kick();
    }
}

void fs_format_granted(LbmRequest *, int status, LbmVersion *version) {
    const Granted g{status, version};
    void *m = msg_alloc_call(TASK_FILESYSTEM, fs_format, sizeof g);
    std::memcpy(m, &g, sizeof g);
    msg_post(TASK_FILESYSTEM);
}

void fs_start_run(void *) {
    if (g_started) {
        return;
    }
    g_started = true;
    g_start_us = sys_time_us();
    if (g_format_pending) {
        fs_quota_reset(&g_vol);
        submit_lbm(&g_format_request);
    } else if (g_head == &g_check_request) {
        fs_kick();
    }
}

struct Submit {
    FsRequest *request;
    u32 kind;
};

void fs_submit_run(void *payload) {
    Submit s;
    std::memcpy(&s, payload, sizeof s);
    s.request->kind = s.kind;
    fs_enqueue(s.request);
}

void fs_submit(FsRequest *request, u32 kind) {
    if (!g_mounted || request == nullptr) {
        fatal(kind, 0, __builtin_return_address(0));
    }
    const Submit s{request, kind};
    void *m = msg_alloc_call(TASK_FILESYSTEM, fs_submit_run, sizeof s);
    std::memcpy(m, &s, sizeof s);
    msg_post(TASK_FILESYSTEM);
}

}  // namespace

FsVolume *fs_state_volume(void) { return &g_vol; }
bool fs_is_mounted(void) { return g_mounted; }
bool fs_format_pending(void) { return g_format_pending; }

void fs_mount(bool erase) {
    if (g_mounted) {
        fatal(0, 0, SYS_HERE());
    }
    const u64 began = sys_time_us();
    LbmVersion *v = lbm_open_volume(FS_VOLUME);
    if (v == nullptr) {
        fatal(FS_VOLUME, 0, SYS_HERE());
    }
    const u32 blocks = lbm_volume_blocks(FS_VOLUME);
    g_vol.dev = FsDev{&g_txn, blocks, txn_read, txn_write, txn_discard};
    g_txn.cache = static_cast<CacheEntry *>(mem_calloc(CACHE_BLOCKS, sizeof(CacheEntry)));
    g_txn.discards = bits_alloc(blocks);
    g_lbm_request = LbmRequest{nullptr, nullptr, FS_VOLUME, fs_lbm_granted};
    g_format_request = LbmRequest{nullptr, nullptr, FS_VOLUME, fs_format_granted};
    fs_quota_reset(&g_vol);
    const FsDev dev = fs_version_dev(v);
    const bool format = erase || !fs_volume_formatted(dev);
    g_mounted = true;
    g_stats.mount_us = sys_time_us() - began;
    if (format) {
        g_format_pending = true;
        lbm_handle_release(&v);
        return;
    }
    FsVolume view = g_vol;
    view.dev = dev;
    fs_vol_load_free(&view);
    g_vol.free = view.free;
    lbm_handle_release(&v);
    if (g_head != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g_check_request = FsRequest{};
    g_check_request.kind = FS_REQ_CHECK;
    fs_enqueue(&g_check_request);
}

void fs_task_stats(FsTaskStats *out) { *out = g_stats; }

void fs_start(void) {
    if (!g_mounted) {
        fatal(0, 0, __builtin_return_address(0));
    }
    msg_post_call(TASK_FILESYSTEM, fs_start_run);
}

void fs_create_async(FsRequest *request) { fs_submit(request, FS_REQ_CREATE); }

void fs_write_async(FsRequest *request) {
    if (request != nullptr && request->offset == FS_OFFSET_CURRENT && request->file != nullptr) {
        request->offset = request->file->position;
        request->file->position += request->length;
    }
    fs_submit(request, FS_REQ_WRITE);
}

void fs_delete_async(FsRequest *request) { fs_submit(request, FS_REQ_DELETE); }
void fs_rename_async(FsRequest *request) { fs_submit(request, FS_REQ_RENAME); }
void fs_flush_async(FsRequest *request) { fs_submit(request, FS_REQ_FLUSH); }
void fs_mark_format_async(FsRequest *request) { fs_submit(request, FS_REQ_MARK_FORMAT); }
