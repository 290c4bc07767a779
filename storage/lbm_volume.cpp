// storage/lbm_volume.cpp: the block manager's volumes: versions (snapshots and transactions), the
// sixteen shared block buffers, write-back and commit.
//
// A volume's versions form a chain, newest first: the open transaction (at most one), versions
// committed but not yet on flash, the newest version on flash, and older versions that readers
// still hold. Each version maps every logical block by a u16 entry (lbm_internal.h): a page, a
// buffer, absent, or inherited from the next older or newer version. Versions reach flash
// strictly in order, one write-back step per volume at a time; a commit marks every page of the
// version (0x18), retires the pages it replaces, then makes its pages valid (0x10), so that a
// mount after a power loss rolls it back or forward as a whole.
#include <array>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "storage/flash.h"
#include "storage/lbm.h"
#include "storage/lbm_internal.h"

struct LbmBuffer {
    LbmBuffer *next;        // free list, parked list or its version's write queue
    LbmVersion *owner;
    u16 remembered;         // the block's entry before the buffer took it; 0x8000 | the new page
                            // while the buffer is being written
    u16 block;
    u16 refs;               // the transaction's references
    u8 dirty;
    u8 queued;              // on its version's write queue (or being written)
    u8 parked;              // dirty, unreferenced, kept in RAM for further changes
    u8 changed_in_flight;   // changed after its program was queued: written again after it
    u8 number;
    u8 page[LBM_PAGE_BYTES];  // the page header word, then the 512 data bytes
};

struct LbmVersion {
    u32 magic;
    LbmVersion *newer;      // the chain of its volume
    LbmVersion *older;
    LbmVersion *link;       // the pool, or the list of versions waiting for a buffer
    u32 volume;
    u32 buffers_held;       // buffers it holds referenced
    LbmBuffer *queue_head;  // its write queue of dirty buffers
    LbmBuffer *queue_tail;
    // The pending buffer request of the transaction.
    LbmBufferCallback buffer_callback;
    void *buffer_argument;
    u32 buffer_block;
    bool buffer_pending;
    u32 refs;
    u32 sequence;
    u8 open;                // a transaction that may still change
    u8 aborted;
    u8 changed;             // the transaction changed something: it has its own sequence
    LbmCallback commit_callback;
    void *commit_argument;
    std::array<u16, LBM_VOLUME_BLOCKS_MAX> entries;
};

namespace {

constexpr u32 VERSION_MAGIC = 0x4C42564E;  // "LBVN"
constexpr u32 VERSION_FREE = 0x4C425646;   // "LBVF": in the pool
constexpr u32 SEQUENCE_FIRST = 1;
constexpr std::array<u16, LBM_VOLUME_COUNT> kVolumeBlocks = {8, 1000, 220, 8, 128, 4, 3177, 1};
static_assert(3177 <= LBM_VOLUME_BLOCKS_MAX);
static_assert(LBM_VOLUME_BLOCKS_MAX <= 8 * LBM_BLOCK_BYTES);  // a discard record lists them all

enum class Step : u8 { NONE, WRITE, COMMIT_RECORD, COMMIT_MARK, COMMIT_RETIRE, COMMIT_VALID, ABORT };

// The discard record of a commit (see lbm_format.h).
enum class Record : u8 { NONE, WRITTEN, MARKED };

struct LbmVolume {
    u32 blocks;
    LbmVersion *newest;        // the chain's head
    LbmVersion *open;          // the open transaction
    LbmVersion *current;       // what readers get
    LbmVersion *on_flash;      // the newest version on flash
    LbmRequest *queue_head;
    LbmRequest *queue_tail;
    bool waiting_version;      // its head request waits for a free version
    bool resume_wanted;        // write-back waits for the space
    u32 sync_snapshot;
    FlashProgramRequest program;  // its write-back's flash request
    u8 header[LBM_PAGE_HEADER_BYTES];
    Step step;                 // the step in flight
    u32 cursor;
    LbmBuffer *writing;
    u16 write_entry;
    Record record;             // the discard record of the commit in flight
    u16 record_entry;
    u8 record_page[LBM_PAGE_BYTES];
};

std::array<LbmVersion, LBM_VERSION_COUNT> g_versions;
std::array<LbmBuffer, LBM_BUFFER_COUNT> g_buffers;
std::array<LbmVolume, LBM_VOLUME_COUNT> g_volumes;
LbmVersion *g_free_versions;
LbmRequest *g_version_wait_head;  // requests waiting for a free version
LbmRequest *g_version_wait_tail;
LbmBuffer *g_free_buffers;
u32 g_free_buffer_count;
LbmBuffer *g_parked_head;
LbmBuffer *g_parked_tail;
LbmVersion *g_buffer_wait_head;   // versions waiting for a buffer
LbmVersion *g_buffer_wait_tail;
u32 g_in_flight;                  // volumes with a write-back step in flight
bool g_dispatching;
LbmCallback g_sync_callback;
u32 g_pages_written;

void volume_writeback(LbmVolume &vol);
void volume_serve(LbmVolume &vol);
void dispatch(void);

LbmVolume &volume_of(const LbmVersion *v) { return g_volumes[v->volume]; }

void check_version(const LbmVersion *v) {
    if (v == nullptr || v->magic != VERSION_MAGIC) {
        fatal(v != nullptr ? v->magic : 0, 0, __builtin_return_address(0));
    }
}

void check_buffer(const LbmBuffer *b) {
    if (b < g_buffers.data() || b >= g_buffers.data() + g_buffers.size() || b->owner == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
}

// ---------------------------------------------------------------------------------------------
// Resolving entries (under the scheduler lock).

u16 resolve(const LbmVersion *v, u32 block) {
    u16 e = v->entries[block];
    int direction = 0;  // 1 towards older versions, -1 towards newer ones
    while (lbm_entry_is_inherited(e)) {
        const int step = (e & LBM_ENTRY_FROM_OLDER) != 0 ? 1 : -1;
        if (direction != 0 && step != direction) {
            fatal(e, block, SYS_HERE());
        }
        direction = step;
        do {
            v = step > 0 ? v->older : v->newer;
            if (v == nullptr) {
                fatal(e, block, SYS_HERE());
            }
        } while (v->aborted);  // an aborted version's entries are skipped
        e = v->entries[block];
    }
    return e;
}

// Copies the contents of block as version v sees it; in task 1 (pages do not move meanwhile).
void load_block(const LbmVersion *v, u32 block, u8 *dest) {
    u16 e;
    {
        KSchedGuard lock;
        e = resolve(v, block);
        if (lbm_entry_is_buffer(e)) {
            std::memcpy(dest, g_buffers[e & 0x3FFF].page + LBM_PAGE_HEADER_BYTES,
                        LBM_BLOCK_BYTES);
            return;
        }
    }
    if (lbm_entry_is_absent(e)) {
        std::memset(dest, 0xFF, LBM_BLOCK_BYTES);
        return;
    }
    flash_read_or_fatal(LBM_REGION, lbm_entry_block(e), lbm_page_data_offset(lbm_entry_page(e)),
                        LBM_BLOCK_BYTES, dest);
}

// ---------------------------------------------------------------------------------------------
// Callbacks, as deferred calls to task 1.

struct RequestCall {
    LbmRequest *request;
    LbmVersion *version;
};
void request_call(void *payload) {
    RequestCall c;
    std::memcpy(&c, payload, sizeof c);
    c.request->callback(c.request, c.version != nullptr ? LBM_OK : LBM_NOT_MOUNTED, c.version);
}
void post_request(LbmRequest *request, LbmVersion *version) {
    const RequestCall c = {request, version};
    lbm_post(request_call, &c, sizeof c);
}

struct BufferCall {
    LbmVersion *version;
    LbmBuffer *buffer;
};
void buffer_call(void *payload) {
    BufferCall c;
    std::memcpy(&c, payload, sizeof c);
    c.version->buffer_pending = false;
    c.version->buffer_callback(c.buffer != nullptr ? LBM_OK : LBM_NO_SPACE, c.buffer,
                               c.version->buffer_argument);
}
void post_buffer(LbmVersion *version, LbmBuffer *buffer) {
    const BufferCall c = {version, buffer};
    lbm_post(buffer_call, &c, sizeof c);
}

struct NotifyCall {
    LbmCallback callback;
    void *argument;
};
void notify_call(void *payload) {
    NotifyCall c;
    std::memcpy(&c, payload, sizeof c);
    c.callback(c.argument);
}
void post_notify(LbmCallback callback, void *argument) {
    if (callback == nullptr) {
        return;
    }
    const NotifyCall c = {callback, argument};
    lbm_post(notify_call, &c, sizeof c);
}

// ---------------------------------------------------------------------------------------------
// Versions.

void check_sync(void) {
    if (lbm_state() != LBM_STATE_SYNCING) {
        return;
    }
    for (const LbmVolume &vol : g_volumes) {
        if (vol.on_flash->sequence < vol.sync_snapshot) {
            return;
        }
    }
    lbm_set_state(LBM_STATE_MOUNTED);
    post_notify(g_sync_callback, nullptr);
}

// Requests that waited for a free version go back to the heads of their volumes' queues.
void requeue_waiting_requests(void) {
    LbmRequest *r = g_version_wait_head;
    g_version_wait_head = nullptr;
    g_version_wait_tail = nullptr;
    while (r != nullptr) {
        LbmRequest *next = r->next;
        LbmVolume &vol = g_volumes[r->volume];
        r->next = vol.queue_head;
        vol.queue_head = r;
        if (vol.queue_tail == nullptr) {
            vol.queue_tail = r;
        }
        vol.waiting_version = false;
        volume_serve(vol);
        r = next;
    }
}

// The last reference went: the version leaves its chain (task 1).
void version_free(LbmVersion *v) {
    LbmVolume &vol = volume_of(v);
    if (v->refs != 0 || v->open || v == vol.current || v == vol.on_flash) {
        fatal(v->refs, 0, SYS_HERE());
    }
    static std::array<u16, LBM_VOLUME_BLOCKS_MAX> unpin;  // erase blocks to unpin, one per page
    u32 unpins = 0;
    {
        KSchedGuard lock;
        LbmVersion *older = v->older;
        if (!v->aborted) {
            for (u32 b = 0; b < vol.blocks; ++b) {
                const u16 e = v->entries[b];
                if (lbm_entry_is_inherited(e)) {
                    continue;
                }
                // The next older version reads it through this one: it moves there.
                if (older != nullptr && lbm_entry_is_inherited(older->entries[b]) &&
                    (older->entries[b] & LBM_ENTRY_FROM_OLDER) == 0) {
                    older->entries[b] = e;
                    continue;
                }
                if (lbm_entry_is_page(e)) {
                    unpin[unpins++] = static_cast<u16>(lbm_entry_block(e));
                } else if (lbm_entry_is_buffer(e)) {
                    fatal(e, b, SYS_HERE());
                }
            }
        }
        if (v->newer != nullptr) {
            v->newer->older = older;
        } else {
            vol.newest = older;
        }
        if (older != nullptr) {
            older->newer = v->newer;
        }
        v->magic = VERSION_FREE;
        v->link = g_free_versions;
        g_free_versions = v;
    }
    for (u32 i = 0; i < unpins; ++i) {
        lbm_unpin_block(unpin[i]);
    }
    requeue_waiting_requests();
}

void version_free_call(void *payload) {
    LbmVersion *v;
    std::memcpy(&v, payload, sizeof v);
    version_free(v);
}

// Drops one reference; the release of the last one runs in task 1.
void version_unref(LbmVersion *v) {
    bool last;
    {
        KSchedGuard lock;
        if (v->refs == 0) {
            fatal(0, 0, SYS_HERE());
        }
        --v->refs;
        last = v->refs == 0;
        if (last && task_current() != TASK_DATABASE) {
            lbm_post(version_free_call, &v, sizeof v);
            return;
        }
    }
    if (last) {
        version_free(v);
    }
}

void mark_changed(LbmVersion *v) {
    if (!v->changed) {
        KSchedGuard lock;
        v->changed = 1;
        v->sequence = volume_of(v).current->sequence + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Buffers.

void buffer_changed(LbmBuffer *b) {
    b->dirty = 1;
    const LbmVolume &vol = volume_of(b->owner);
    if (vol.writing == b && vol.step == Step::WRITE && vol.cursor == 1) {
        b->changed_in_flight = 1;  // the program's length is fixed already
    }
    mark_changed(b->owner);
}

void buffer_free(LbmBuffer *b) {
    b->owner = nullptr;
    b->next = g_free_buffers;
    g_free_buffers = b;
    ++g_free_buffer_count;
}

// The version's entry gets the buffer's remembered entry back and the buffer is free.
void buffer_give_back(LbmBuffer *b) {
    {
        KSchedGuard lock;
        b->owner->entries[b->block] = b->remembered;
    }
    buffer_free(b);
}

void queue_append(LbmVersion *v, LbmBuffer *b) {
    b->queued = 1;
    b->next = nullptr;
    if (v->queue_tail != nullptr) {
        v->queue_tail->next = b;
    } else {
        v->queue_head = b;
    }
    v->queue_tail = b;
}

void queue_for_write(LbmBuffer *b) {
    queue_append(b->owner, b);
    volume_writeback(volume_of(b->owner));
}

void park(LbmBuffer *b) {
    b->parked = 1;
    b->next = nullptr;
    if (g_parked_tail != nullptr) {
        g_parked_tail->next = b;
    } else {
        g_parked_head = b;
    }
    g_parked_tail = b;
}

void unpark(LbmBuffer *b) {
    LbmBuffer **p = &g_parked_head;
    LbmBuffer *prev = nullptr;
    while (*p != b) {
        if (*p == nullptr) {
            fatal(0, 0, SYS_HERE());
        }
        prev = *p;
        p = &(*p)->next;
    }
    *p = b->next;
    if (g_parked_tail == b) {
        g_parked_tail = prev;
    }
    b->parked = 0;
    b->next = nullptr;
}

// The parked buffers of a closing version join its write queue, oldest first.
void unpark_version(LbmVersion *v) {
    LbmBuffer *b = g_parked_head;
    while (b != nullptr) {
        LbmBuffer *next = b->next;
        if (b->owner == v) {
            unpark(b);
            queue_append(v, b);
        }
        b = next;
    }
}

// The transaction's last reference to b went.
void buffer_unreferenced(LbmBuffer *b) {
    LbmVersion *v = b->owner;
    if (b->queued) {
        return;  // the write-back finishes it
    }
    if (!b->dirty || v->aborted) {
        buffer_give_back(b);
        dispatch();
        return;
    }
    if (v->open && g_buffer_wait_head == nullptr) {
        park(b);
        return;
    }
    queue_for_write(b);
}

// Serves the versions waiting for a buffer, first come first served.
void dispatch(void) {
    if (g_dispatching) {
        return;
    }
    g_dispatching = true;
    while (g_buffer_wait_head != nullptr) {
        LbmVersion *v = g_buffer_wait_head;
        const u32 in_use = LBM_BUFFER_COUNT - g_free_buffer_count;
        if (in_use >= lbm_space_free_pages()) {
            g_buffer_wait_head = v->link;
            if (g_buffer_wait_head == nullptr) {
                g_buffer_wait_tail = nullptr;
            }
            post_buffer(v, nullptr);
            continue;
        }
        if (g_free_buffers == nullptr) {
            // The oldest parked buffer goes to flash to make room.
            LbmBuffer *b = g_parked_head;
            if (b == nullptr) {
                break;
            }
            unpark(b);
            queue_for_write(b);
            if (g_free_buffers == nullptr) {
                break;
            }
            continue;
        }
        g_buffer_wait_head = v->link;
        if (g_buffer_wait_head == nullptr) {
            g_buffer_wait_tail = nullptr;
        }
        LbmBuffer *b = g_free_buffers;
        g_free_buffers = b->next;
        --g_free_buffer_count;
        const u32 block = v->buffer_block;
        b->next = nullptr;
        b->owner = v;
        b->block = static_cast<u16>(block);
        b->remembered = v->entries[block];
        b->refs = 1;
        b->dirty = 0;
        b->queued = 0;
        b->parked = 0;
        b->changed_in_flight = 0;
        ++v->buffers_held;
        lbm_page_header_make(b->page, v->volume, block, LBM_PAGE_WRITTEN);
        load_block(v, block, b->page + LBM_PAGE_HEADER_BYTES);
        {
            KSchedGuard lock;
            v->entries[block] = static_cast<u16>(LBM_ENTRY_BUFFER | b->number);
        }
        post_buffer(v, b);
    }
    g_dispatching = false;
}

// ---------------------------------------------------------------------------------------------
// Write-back: one step per volume in flight, and only while page allocation is not blocked.

void step_begin(LbmVolume &vol, Step step) {
    vol.step = step;
    vol.cursor = 0;
    ++g_in_flight;
}

void step_end(LbmVolume &vol) {
    vol.step = Step::NONE;
    --g_in_flight;
    lbm_space_step_ended();
    volume_writeback(vol);
    dispatch();
}

void step_done(FlashProgramRequest *request);

void step_set_state(LbmVolume &vol, u16 entry, u8 state) {
    vol.program.done = step_done;
    lbm_page_set_state(&vol.program, vol.header, lbm_entry_block(entry), lbm_entry_page(entry),
                       state);
}

void write_program(LbmVolume &vol) {
    LbmBuffer *b = vol.writing;
    vol.step = Step::WRITE;
    vol.cursor = 1;  // the program is in flight
    FlashProgramRequest &r = vol.program;
    r.region = LBM_REGION;
    r.block = lbm_entry_block(vol.write_entry);
    r.offset = lbm_page_offset(lbm_entry_page(vol.write_entry));
    r.length = lbm_page_program_bytes(b->page);
    r.first_commit_bit = LBM_HEADER_COMMIT_FIRST;
    r.last_commit_bit = LBM_HEADER_COMMIT_LAST;
    r.data = b->page;
    r.done = step_done;
    flash_program_async(&r);
}

void write_done(LbmVolume &vol) {
    LbmBuffer *b = vol.writing;
    LbmVersion *v = b->owner;
    vol.writing = nullptr;
    ++g_pages_written;
    if (b->changed_in_flight != 0) {
        // The transaction changed the buffer after its program was queued (it takes a queued
        // buffer back at once): the bytes beyond the program's length never reached the page.
        // The buffer stays dirty at the head of the queue and is written again, the page just
        // written being retired first.
        b->changed_in_flight = 0;
        b->remembered = vol.write_entry;
        step_end(vol);
        return;
    }
    v->queue_head = b->next;
    if (v->queue_head == nullptr) {
        v->queue_tail = nullptr;
    }
    b->next = nullptr;
    b->queued = 0;
    b->dirty = 0;
    b->remembered = vol.write_entry;
    if (b->refs == 0) {
        buffer_give_back(b);  // the version's entry now names the page
    }
    step_end(vol);
}

// Commit, first pass: every page of the version gets its commit mark.
// Second: the pages it replaces are retired (and pinned while older versions read them).
// Third: its pages become valid; the version takes over what it inherited.
void commit_go_on(LbmVolume &vol) {
    LbmVersion *v = vol.on_flash->newer;
    LbmVersion *o = vol.on_flash;
    if (vol.step == Step::COMMIT_MARK && vol.record == Record::WRITTEN) {
        vol.record = Record::MARKED;  // the record first: while it is written only, so is the rest
        step_set_state(vol, vol.record_entry, LBM_PAGE_COMMIT_MARKED);
        return;
    }
    while (vol.cursor < vol.blocks) {
        const u32 b = vol.cursor++;
        const u16 e = v->entries[b];
        switch (vol.step) {
        case Step::COMMIT_MARK:
            if (lbm_entry_is_page(e)) {
                step_set_state(vol, e, LBM_PAGE_COMMIT_MARKED);
                return;
            }
            break;
        case Step::COMMIT_RETIRE:
            if (!lbm_entry_is_inherited(e) && lbm_entry_is_page(o->entries[b])) {
                const u16 old = o->entries[b];
                lbm_pin_block(lbm_entry_block(old));
                step_set_state(vol, old, LBM_PAGE_OBSOLETE);
                return;
            }
            break;
        case Step::COMMIT_VALID:
            if (lbm_entry_is_page(e)) {
                step_set_state(vol, e, LBM_PAGE_VALID);
                return;
            }
            break;
        default:
            fatal(0, 0, SYS_HERE());
        }
    }
    if (vol.step == Step::COMMIT_MARK) {
        vol.step = Step::COMMIT_RETIRE;
        vol.cursor = 0;
        commit_go_on(vol);
        return;
    }
    if (vol.step == Step::COMMIT_RETIRE) {
        vol.step = Step::COMMIT_VALID;
        vol.cursor = 0;
        commit_go_on(vol);
        return;
    }
    if (vol.record == Record::MARKED) {
        vol.record = Record::NONE;  // every discard is done: the record goes last
        step_set_state(vol, vol.record_entry, LBM_PAGE_OBSOLETE);
        return;
    }
    {
        KSchedGuard lock;
        for (u32 b = 0; b < vol.blocks; ++b) {
            const u16 e = v->entries[b];
            if (lbm_entry_is_buffer(e)) {
                fatal(e, b, SYS_HERE());
            }
            if (lbm_entry_is_inherited(e)) {
                v->entries[b] = o->entries[b];
                o->entries[b] = LBM_ENTRY_INHERITED;  // from the newer version
            }
        }
        vol.on_flash = v;
    }
    post_notify(v->commit_callback, v->commit_argument);
    v->commit_callback = nullptr;
    version_unref(o);  // the volume's reference passes to v
    step_end(vol);
    check_sync();
}

// An aborted version: its pages written early are retired, then it goes.
void abort_go_on(LbmVolume &vol) {
    LbmVersion *v = vol.on_flash->newer;
    while (vol.cursor < vol.blocks) {
        const u32 b = vol.cursor++;
        const u16 e = v->entries[b];
        if (lbm_entry_is_page(e)) {
            {
                KSchedGuard lock;
                v->entries[b] = LBM_ENTRY_DERIVED;
            }
            step_set_state(vol, e, LBM_PAGE_OBSOLETE);
            return;
        }
    }
    version_unref(v);  // its last reference: it leaves the chain
    step_end(vol);
}

void step_done(FlashProgramRequest *request) {
    LbmVolume &vol = *reinterpret_cast<LbmVolume *>(request->owner);
    switch (vol.step) {
    case Step::WRITE:
        if (vol.cursor == 0) {
            write_program(vol);  // the page the block had in this transaction is retired
        } else {
            write_done(vol);
        }
        return;
    case Step::COMMIT_RECORD:
        vol.record = Record::WRITTEN;
        vol.step = Step::COMMIT_MARK;
        vol.cursor = 0;
        commit_go_on(vol);
        return;
    case Step::COMMIT_MARK:
    case Step::COMMIT_RETIRE:
    case Step::COMMIT_VALID:
        commit_go_on(vol);
        return;
    case Step::ABORT:
        abort_go_on(vol);
        return;
    default:
        fatal(0, 0, SYS_HERE());
    }
}

// The discard record of v's commit in vol.record_page: true when v discards a block that the
// version on flash holds in a page (whose retirement the commit's second pass does).
bool commit_record_build(LbmVolume &vol, const LbmVersion *v) {
    const LbmVersion *o = vol.on_flash;
    u8 *p = vol.record_page;
    std::memset(p, 0xFF, sizeof vol.record_page);
    bool any = false;
    for (u32 b = 0; b < vol.blocks; ++b) {
        if (lbm_entry_is_absent(v->entries[b]) && lbm_entry_is_page(o->entries[b])) {
            lbm_discard_record_add(p + LBM_PAGE_HEADER_BYTES, b);
            any = true;
        }
    }
    if (any) {
        lbm_page_header_make(p, v->volume, LBM_DISCARD_RECORD, LBM_PAGE_WRITTEN);
    }
    return any;
}

void volume_writeback(LbmVolume &vol) {
    if (vol.step != Step::NONE || lbm_state() == LBM_STATE_UNMOUNTED) {
        return;
    }
    LbmVersion *v = vol.on_flash->newer;
    if (v == nullptr) {
        check_sync();
        return;
    }
    if (v->queue_head == nullptr && v->open) {
        return;  // the open transaction has nothing to write yet
    }
    if (lbm_space_blocked()) {
        vol.resume_wanted = true;
        return;
    }
    if (v->queue_head != nullptr) {
        step_begin(vol, Step::WRITE);
        u32 block = 0, page = 0;
        if (lbm_alloc_page(&block, &page) == 0) {
            vol.step = Step::NONE;
            --g_in_flight;
            vol.resume_wanted = true;
            return;
        }
        LbmBuffer *b = v->queue_head;
        const u16 old = b->remembered;
        vol.writing = b;
        vol.write_entry = lbm_entry_make(block, page);
        {
            KSchedGuard lock;
            b->remembered = static_cast<u16>(LBM_ENTRY_ABSENT | vol.write_entry);
        }
        if (lbm_entry_is_page(old)) {
            step_set_state(vol, old, LBM_PAGE_OBSOLETE);  // written earlier by this transaction
            return;
        }
        write_program(vol);
        return;
    }
    if (v->aborted) {
        step_begin(vol, Step::ABORT);
        abort_go_on(vol);
        return;
    }
    if (commit_record_build(vol, v)) {
        // The discards need a record on flash before the commit mark (see lbm_format.h).
        step_begin(vol, Step::COMMIT_RECORD);
        u32 block = 0, page = 0;
        if (lbm_alloc_page(&block, &page) == 0) {
            vol.step = Step::NONE;
            --g_in_flight;
            vol.resume_wanted = true;
            return;
        }
        vol.record_entry = lbm_entry_make(block, page);
        FlashProgramRequest &r = vol.program;
        r.region = LBM_REGION;
        r.block = block;
        r.offset = lbm_page_offset(page);
        r.length = lbm_page_program_bytes(vol.record_page);
        r.first_commit_bit = LBM_HEADER_COMMIT_FIRST;
        r.last_commit_bit = LBM_HEADER_COMMIT_LAST;
        r.data = vol.record_page;
        r.done = step_done;
        flash_program_async(&r);
        return;
    }
    step_begin(vol, Step::COMMIT_MARK);
    commit_go_on(vol);
}

// Grants one transaction per call.
void volume_serve(LbmVolume &vol) {
    while (vol.queue_head != nullptr) {
        if (vol.waiting_version || vol.open != nullptr) {
            return;
        }
        LbmRequest *r = vol.queue_head;
        const u32 state = lbm_state();
        if (state != LBM_STATE_MOUNTED && state != LBM_STATE_SYNCING) {
            vol.queue_head = r->next;
            if (vol.queue_head == nullptr) {
                vol.queue_tail = nullptr;
            }
            post_request(r, nullptr);
            continue;
        }
        vol.queue_head = r->next;
        if (vol.queue_head == nullptr) {
            vol.queue_tail = nullptr;
        }
        r->next = nullptr;
        LbmVersion *v = g_free_versions;
        if (v == nullptr) {
            vol.waiting_version = true;
            if (g_version_wait_tail != nullptr) {
                g_version_wait_tail->next = r;
            } else {
                g_version_wait_head = r;
            }
            g_version_wait_tail = r;
            return;
        }
        g_free_versions = v->link;
        {
            KSchedGuard lock;
            const LbmVersion *c = vol.current;
            v->magic = VERSION_MAGIC;
            v->link = nullptr;
            v->volume = static_cast<u32>(&vol - g_volumes.data());
            v->buffers_held = 0;
            v->queue_head = nullptr;
            v->queue_tail = nullptr;
            v->buffer_pending = false;
            v->refs = 1;
            v->sequence = c->sequence;
            v->open = 1;
            v->aborted = 0;
            v->changed = 0;
            v->commit_callback = nullptr;
            for (u32 b = 0; b < vol.blocks; ++b) {
                v->entries[b] = static_cast<u16>(LBM_ENTRY_DERIVED | (c->entries[b] & 0x1FFF));
            }
            v->newer = nullptr;
            v->older = vol.newest;
            vol.newest->newer = v;
            vol.newest = v;
            vol.open = v;
        }
        post_request(r, v);
        return;
    }
}

// Ends the open transaction v (commit or abort).
void version_close(LbmVersion *v, bool abort) {
    check_version(v);
    LbmVolume &vol = volume_of(v);
    if (!v->open || v->buffers_held != 0 || v != vol.open || v->refs == 0 || v->buffer_pending) {
        fatal(v->buffers_held, v->refs, SYS_HERE());
    }
    {
        KSchedGuard lock;
        v->open = 0;
        vol.open = nullptr;
        if (abort) {
            v->aborted = 1;
        } else {
            vol.current = v;
        }
    }
    unpark_version(v);
    if (abort) {
        // The write queue is dropped; a buffer being written finishes and is retired after.
        LbmBuffer *keep = vol.writing != nullptr && vol.writing->owner == v ? vol.writing : nullptr;
        LbmBuffer *b = v->queue_head;
        v->queue_head = keep;
        v->queue_tail = keep;
        while (b != nullptr) {
            LbmBuffer *next = b->next;
            if (b != keep) {
                b->next = nullptr;
                b->queued = 0;
                buffer_give_back(b);
            }
            b = next;
        }
        if (keep != nullptr) {
            keep->next = nullptr;
        }
    }
    volume_writeback(vol);
    volume_serve(vol);
    dispatch();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared with the space.

void lbm_volumes_init(void) {
    g_free_versions = nullptr;
    for (u32 i = LBM_VERSION_COUNT; i-- > 0;) {
        LbmVersion &v = g_versions[i];
        v.magic = VERSION_FREE;
        v.link = g_free_versions;
        g_free_versions = &v;
    }
    g_free_buffers = nullptr;
    g_free_buffer_count = 0;
    for (u32 i = LBM_BUFFER_COUNT; i-- > 0;) {
        LbmBuffer &b = g_buffers[i];
        b = LbmBuffer{};
        b.number = static_cast<u8>(i);
        buffer_free(&b);
    }
    g_parked_head = g_parked_tail = nullptr;
    g_buffer_wait_head = g_buffer_wait_tail = nullptr;
    g_version_wait_head = g_version_wait_tail = nullptr;
    g_in_flight = 0;
    g_dispatching = false;
    g_pages_written = 0;
    for (u32 n = 0; n < LBM_VOLUME_COUNT; ++n) {
        LbmVolume &vol = g_volumes[n];
        vol = LbmVolume{};
        vol.blocks = kVolumeBlocks[n];
        vol.program.owner = reinterpret_cast<uintptr_t>(&vol);
        LbmVersion *v = g_free_versions;
        g_free_versions = v->link;
        v->magic = VERSION_MAGIC;
        v->link = nullptr;
        v->newer = v->older = nullptr;
        v->volume = n;
        v->buffers_held = 0;
        v->queue_head = v->queue_tail = nullptr;
        v->buffer_pending = false;
        v->refs = 1;
        v->sequence = SEQUENCE_FIRST;
        v->open = 0;
        v->aborted = 0;
        v->changed = 0;
        v->commit_callback = nullptr;
        v->entries.fill(LBM_ENTRY_FIRST);
        vol.newest = vol.current = vol.on_flash = v;
    }
}

u16 *lbm_mount_entries(u32 volume) { return g_volumes[volume].on_flash->entries.data(); }

void lbm_volumes_resume(void) {
    for (LbmVolume &vol : g_volumes) {
        if (vol.resume_wanted) {
            vol.resume_wanted = false;
            volume_writeback(vol);
        }
    }
    dispatch();
}

u32 lbm_writeback_in_flight(void) { return g_in_flight; }

void lbm_remap_page(u32 volume, u32 block, u8 status, u16 from, u16 to) {
    LbmVolume &vol = g_volumes[volume];
    LbmVersion *v = status == LBM_PAGE_VALID ? vol.on_flash : vol.on_flash->newer;
    if (v == nullptr) {
        fatal(volume, block, SYS_HERE());
    }
    KSchedGuard lock;
    u16 *e = &v->entries[block];
    if (lbm_entry_is_buffer(*e)) {
        e = &g_buffers[*e & 0x3FFF].remembered;
    }
    if (*e != from) {
        fatal(*e, from, SYS_HERE());
    }
    *e = to;
}

void lbm_volume_stats(LbmStats *stats) {
    stats->buffers_free = g_free_buffer_count;
    u32 versions = 0;
    for (const LbmVersion *v = g_free_versions; v != nullptr; v = v->link) {
        ++versions;
    }
    stats->versions_free = versions;
    stats->writeback_in_flight = g_in_flight;
    stats->pages_written = g_pages_written;
}

// ---------------------------------------------------------------------------------------------
// Readers.

LbmVersion *lbm_open_volume(u32 n) {
    if (n >= LBM_VOLUME_COUNT) {
        evlog_record(LBM_EVLOG_OPEN_VOLUME, __builtin_return_address(0), n, 0);
        return nullptr;
    }
    KSchedGuard lock;
    const u32 state = lbm_state();
    if (state != LBM_STATE_MOUNTED && state != LBM_STATE_SYNCING) {
        return nullptr;
    }
    LbmVersion *v = g_volumes[n].current;
    ++v->refs;
    return v;
}

void lbm_handle_ref(LbmVersion *version) {
    if (ksched_lock_count() == 0) {
        fatal(0, 0, __builtin_return_address(0));
    }
    check_version(version);
    ++version->refs;
}

void lbm_handle_release(LbmVersion **version) {
    if (version == nullptr || *version == nullptr) {
        return;
    }
    LbmVersion *v = *version;
    check_version(v);
    *version = nullptr;
    version_unref(v);
}

void lbm_read(LbmVersion *version, u32 block, u32 offset, u32 length, void *dest) {
    if (length == 0) {
        return;
    }
    check_version(version);
    if (block >= volume_of(version).blocks || offset > LBM_BLOCK_BYTES ||
        length > LBM_BLOCK_BYTES - offset || version->aborted) {
        fatal(block, offset + length, __builtin_return_address(0));
    }
    for (;;) {
        u16 e;
        {
            KSchedGuard lock;
            e = resolve(version, block);
            if (lbm_entry_is_buffer(e)) {
                std::memcpy(dest, g_buffers[e & 0x3FFF].page + LBM_PAGE_HEADER_BYTES + offset,
                            length);
                return;
            }
        }
        if (lbm_entry_is_absent(e)) {
            std::memset(dest, 0xFF, length);
            return;
        }
        flash_read_or_fatal(LBM_REGION, lbm_entry_block(e),
                            lbm_page_data_offset(lbm_entry_page(e)) + offset, length, dest);
        // Garbage collection may have moved the page (and erased it) meanwhile: read again.
        KSchedGuard lock;
        if (resolve(version, block) == e) {
            return;
        }
    }
}

int lbm_block_present(LbmVersion *version, u32 block) {
    check_version(version);
    if (block >= volume_of(version).blocks) {
        fatal(block, volume_of(version).blocks, __builtin_return_address(0));
    }
    KSchedGuard lock;
    return lbm_entry_is_absent(resolve(version, block)) ? 0 : 1;
}

u32 lbm_volume_of(const LbmVersion *version) {
    check_version(version);
    return version->volume;
}

u32 lbm_volume_blocks(u32 n) { return n < LBM_VOLUME_COUNT ? kVolumeBlocks[n] : 0; }

u32 lbm_version_sequence(const LbmVersion *version) {
    check_version(version);
    if (version->aborted) {
        fatal(0, 0, __builtin_return_address(0));
    }
    return version->sequence;
}

// ---------------------------------------------------------------------------------------------
// Writers.

void lbm_submit_request(LbmRequest *request) {
    if (request == nullptr || request->volume >= LBM_VOLUME_COUNT || request->callback == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    LbmVolume &vol = g_volumes[request->volume];
    request->next = nullptr;
    if (vol.queue_tail != nullptr) {
        vol.queue_tail->next = request;
    } else {
        vol.queue_head = request;
    }
    vol.queue_tail = request;
    volume_serve(vol);
}

void lbm_get_buffer(LbmVersion *version, u32 block, void *argument, LbmBufferCallback callback) {
    check_version(version);
    LbmVolume &vol = volume_of(version);
    if (block >= vol.blocks || version != vol.open || !version->open ||
        version->buffer_pending || callback == nullptr) {
        fatal(block, 0, __builtin_return_address(0));
    }
    version->buffer_pending = true;
    version->buffer_callback = callback;
    version->buffer_argument = argument;
    version->buffer_block = block;
    const u16 e = version->entries[block];
    if (lbm_entry_is_buffer(e)) {
        LbmBuffer *b = &g_buffers[e & 0x3FFF];
        if (b->owner != version || b->refs >= LBM_BUFFER_REFS_MAX) {
            fatal(b->refs, 0, __builtin_return_address(0));
        }
        if (b->parked) {
            unpark(b);
        }
        if (b->refs++ == 0) {
            ++version->buffers_held;
        }
        post_buffer(version, b);
        return;
    }
    version->link = nullptr;
    if (g_buffer_wait_tail != nullptr) {
        g_buffer_wait_tail->link = version;
    } else {
        g_buffer_wait_head = version;
    }
    g_buffer_wait_tail = version;
    dispatch();
}

void lbm_buffer_write(LbmBuffer *buffer, u32 offset, u32 length, const void *data) {
    check_buffer(buffer);
    if (offset > LBM_BLOCK_BYTES || length > LBM_BLOCK_BYTES - offset || buffer->refs == 0) {
        fatal(offset, length, __builtin_return_address(0));
    }
    u8 *to = buffer->page + LBM_PAGE_HEADER_BYTES + offset;
    if (length == 0 || std::memcmp(to, data, length) == 0) {
        return;
    }
    std::memcpy(to, data, length);
    buffer_changed(buffer);
}

u8 *lbm_buffer_data(LbmBuffer *buffer) {
    check_buffer(buffer);
    if (buffer->refs == 0) {
        fatal(0, 0, __builtin_return_address(0));
    }
    buffer_changed(buffer);
    return buffer->page + LBM_PAGE_HEADER_BYTES;
}

u32 lbm_buffer_block(const LbmBuffer *buffer) {
    check_buffer(buffer);
    return buffer->block;
}

void lbm_buffer_release(LbmBuffer **buffer) {
    if (buffer == nullptr || *buffer == nullptr) {
        return;
    }
    LbmBuffer *b = *buffer;
    check_buffer(b);
    *buffer = nullptr;
    if (b->refs == 0) {
        fatal(0, 0, __builtin_return_address(0));
    }
    if (--b->refs != 0) {
        return;
    }
    --b->owner->buffers_held;
    buffer_unreferenced(b);
}

void lbm_discard_block(LbmVersion *version, u32 block) {
    check_version(version);
    LbmVolume &vol = volume_of(version);
    if (block >= vol.blocks || version != vol.open || !version->open) {
        fatal(block, 0, __builtin_return_address(0));
    }
    const u16 e = version->entries[block];
    if (!lbm_entry_is_inherited(e)) {
        return;  // written by this transaction, or already absent
    }
    bool present;
    {
        KSchedGuard lock;
        present = !lbm_entry_is_absent(resolve(version, block));
        version->entries[block] = static_cast<u16>(LBM_ENTRY_ABSENT | (e & 0x3FFF));
    }
    if (present) {
        mark_changed(version);
    }
}

void lbm_discard_all(LbmVersion *version) {
    check_version(version);
    for (u32 b = 0; b < volume_of(version).blocks; ++b) {
        lbm_discard_block(version, b);
    }
}

void lbm_commit(LbmVersion *version, LbmCallback callback, void *argument) {
    check_version(version);
    {
        KSchedGuard lock;
        ++version->refs;  // the volume's, until a newer version is on flash
    }
    version->commit_callback = callback;
    version->commit_argument = argument;
    version_close(version, false);
}

void lbm_commit_and_queue(LbmVersion *version, LbmCallback callback, void *argument,
                          LbmRequest *request) {
    check_version(version);
    if (request == nullptr || request->volume != version->volume || request->callback == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    LbmVolume &vol = volume_of(version);
    request->next = vol.queue_head;  // served next
    vol.queue_head = request;
    if (vol.queue_tail == nullptr) {
        vol.queue_tail = request;
    }
    lbm_commit(version, callback, argument);
}

void lbm_abort(LbmVersion **version) {
    if (version == nullptr) {
        fatal(0, 0, __builtin_return_address(0));
    }
    LbmVersion *v = *version;
    check_version(v);
    *version = nullptr;
    // The caller's reference now belongs to the abort's write-back, which drops it at its end.
    version_close(v, true);
}

void lbm_sync(LbmCallback callback) {
    if (lbm_state() != LBM_STATE_MOUNTED) {
        fatal(lbm_state(), 0, __builtin_return_address(0));
    }
    g_sync_callback = callback;
    lbm_set_state(LBM_STATE_SYNCING);
    for (LbmVolume &vol : g_volumes) {
        vol.sync_snapshot = vol.current->sequence;
    }
    check_sync();
}
