// storage/lbm.h: the logical block manager (LBM). It turns flash region 7 (48 erase blocks of
// 64 KB) into eight volumes of numbered 512-byte logical blocks that can be rewritten any number
// of times and survive a power loss at any instant: after the loss a volume holds either all of a
// committed transaction's blocks or none of them.
//
// Volumes (fixed sizes in logical blocks): 0 to 3 the configuration databases (8, 1000, 220, 8),
// 4 the NV item store (128), 5 (4, no user), 6 the file system (3177), 7 (1, no user).
//
// Reading: lbm_open_volume gives a reference to the volume's current version, a snapshot that
// stays unchanged for as long as the reference is held, whatever is committed meanwhile; reads
// run in the caller. Writing: a writer queues an LbmRequest on the volume and is called back with
// a writable version (one transaction per volume at a time); it changes blocks through the
// sixteen shared 512-byte buffers and commits or aborts. A commit makes the new version current
// at once for new readers and writes it to flash in the background; its callback runs when it is
// on flash.
//
// Calls: lbm_open_volume, lbm_handle_release, lbm_read, lbm_block_present, lbm_volume_of,
// lbm_volume_blocks and lbm_version_sequence from any task (they take the scheduler lock only
// briefly); lbm_handle_ref with the scheduler lock held; everything else in the DATABASE task
// (task 1), which is also where every callback runs, as a deferred call. lbm_mount_wait only
// from the DATABASE init hook.
//
// Failures: misuse and broken invariants are fatal(0, 0, caller): a block or range out of a
// volume, a buffer request outside the open transaction or while another is pending, more than
// LBM_BUFFER_REFS_MAX references to one buffer, closing a transaction that still holds buffers,
// releasing a version that is still current, an inconsistent flash at mount. Lack of space is
// reported to the buffer requester as LBM_NO_SPACE; flash failures are fatal in the flash queue.
#pragma once
#include "platform/types.h"
#include "storage/flash.h"
#include "storage/lbm_format.h"

constexpr u32 LBM_REGION = FLASH_REGION_LBM;
constexpr u32 LBM_ERASE_BLOCKS = 48;
constexpr u32 LBM_BLOCK_BYTES = 512;         // one logical block
constexpr u32 LBM_VOLUME_COUNT = 8;
constexpr u32 LBM_VOLUME_BLOCKS_MAX = 3184;  // entries of a version (the largest volume: 3177)
constexpr u32 LBM_BUFFER_COUNT = 16;         // shared by all volumes
constexpr u32 LBM_VERSION_COUNT = 16;        // one per volume always in use, 8 more to share
constexpr u32 LBM_BUFFER_REFS_MAX = 100;

enum : u32 {
    LBM_VOLUME_NV = 4,  // the NV item store
    LBM_VOLUME_FS = 6,  // the file system
};

// Results of requests and buffer requests.
enum : int {
    LBM_OK = 0,
    LBM_NO_SPACE = 3,     // lbm_get_buffer: the free flash pages do not exceed the buffers in use
    LBM_NOT_MOUNTED = 4,  // lbm_submit_request: the LBM is not mounted; no version
};

struct LbmVersion;  // opaque: a snapshot or a transaction of one volume
struct LbmBuffer;   // opaque: a shared 512-byte block buffer of a transaction

// Called with null: the mount and lbm_sync callbacks. Called with the caller's argument: the
// commit callback.
using LbmCallback = void (*)(void *argument);

// A request for a write transaction, owned by the caller and kept by the LBM until its callback
// runs. The callback gets LBM_OK and a writable version (the caller's reference: it ends the
// transaction with lbm_commit and lbm_handle_release, or with lbm_abort), or LBM_NOT_MOUNTED and
// null.
struct LbmRequest {
    LbmRequest *next;  // the queue's link
    void *argument;    // the caller's own, not touched here
    u32 volume;
    void (*callback)(LbmRequest *request, int status, LbmVersion *version);
};

// The buffer request's callback: LBM_OK and a buffer holding the block (one reference, the
// caller's, ended with lbm_buffer_release), or LBM_NO_SPACE and null.
using LbmBufferCallback = void (*)(int status, LbmBuffer *buffer, void *argument);

// ---------------------------------------------------------------------------------------------
// Mount and the flash space.

// Starts the mount: the scan of region 7 that rebuilds the block maps and repairs interrupted
// work (a transaction cut before every page carried its commit mark is rolled back, one cut after
// it rolled forward; a garbage-collection copy or a whole-block move is completed or undone).
// Fatal unless the LBM is unmounted. callback(null) runs in task 1 when the LBM is mounted.
void lbm_mount(LbmCallback callback);
// lbm_mount from the DATABASE init hook: handles the task's own deferred calls (the flash queue's
// work among them) through the nested receive until the mount has called back; any other message
// is fatal. true once mounted (the caller makes false fatal).
bool lbm_mount_wait(void);
// From now on blocks that hold nothing are erased in the background. Once, from FS_CLIENT's
// start-up (any task: it takes effect in task 1).
void lbm_enable_background_erase(void);

// For the volume layer. lbm_alloc_page: 1 and the next page of the write block, or 0 when none
// can be given now (every waiting volume is resumed when the space work ends); fatal unless the
// space is idle, so callers ask lbm_space_blocked first. lbm_space_blocked: whether an allocation
// would have to wait (blocked, busy or waiting for pins); in the blocked state the choice of a
// new write block is tried again first.
int lbm_alloc_page(u32 *block, u32 *page);
bool lbm_space_blocked(void);
// Lowers a page's status to LBM_PAGE_WRITTEN, _COMMIT_MARKED, _VALID or _OBSOLETE (retire),
// programming the 4-byte header (kept in header until done) through the flash queue with request.
// A retire also counts the page free and starts erase work when its block holds nothing more.
void lbm_page_set_state(FlashProgramRequest *request, u8 *header, u32 block, u32 page, u8 state);
// An older version still reads a retired page in this block: it is not erased while pinned.
void lbm_pin_block(u32 block);
void lbm_unpin_block(u32 block);

// ---------------------------------------------------------------------------------------------
// Readers (any task).

// A reference to volume n's current version; null unless the LBM is mounted (or synchronising).
LbmVersion *lbm_open_volume(u32 n);
// One more reference to version. With the scheduler lock held (fatal otherwise).
void lbm_handle_ref(LbmVersion *version);
// Drops the reference in *version and clears it; nothing for null.
void lbm_handle_release(LbmVersion **version);
// Copies length bytes at offset of block into dest; a block never written reads as 0xFF bytes.
// Nothing for length 0; fatal when block >= the volume's size, offset + length > 512 or the
// version was aborted.
void lbm_read(LbmVersion *version, u32 block, u32 offset, u32 length, void *dest);
// 1 when the block has contents (on flash or in a buffer), 0 when absent.
int lbm_block_present(LbmVersion *version, u32 block);
u32 lbm_volume_of(const LbmVersion *version);
u32 lbm_volume_blocks(u32 n);  // 0 above 7
// Grows by one with every transaction that changed something; fatal for an aborted version.
u32 lbm_version_sequence(const LbmVersion *version);

// ---------------------------------------------------------------------------------------------
// Writers (task 1).

// Appends request (kept) to its volume's queue and serves the queue.
void lbm_submit_request(LbmRequest *request);
// Asks for a buffer holding block of the open transaction version; callback(status, buffer,
// argument) follows as a deferred call. Fatal when block is out of range, version is not its
// volume's open transaction, or another buffer request of the version is pending.
void lbm_get_buffer(LbmVersion *version, u32 block, void *argument, LbmBufferCallback callback);
// Copies length bytes to offset (offset + length <= 512, else fatal); the buffer becomes dirty
// only when the bytes differ.
void lbm_buffer_write(LbmBuffer *buffer, u32 offset, u32 length, const void *data);
// The 512 data bytes for a direct change; the buffer becomes dirty.
u8 *lbm_buffer_data(LbmBuffer *buffer);
u32 lbm_buffer_block(const LbmBuffer *buffer);
// Drops the caller's reference in *buffer and clears it.
void lbm_buffer_release(LbmBuffer **buffer);
// Makes a block the transaction inherited absent (it then reads as 0xFF bytes); a block the
// transaction has written keeps its contents. lbm_discard_all: every block.
void lbm_discard_block(LbmVersion *version, u32 block);
void lbm_discard_all(LbmVersion *version);
// Ends the transaction: it becomes current at once; callback(argument) runs in task 1 once it is
// on flash. The caller still releases its own reference.
void lbm_commit(LbmVersion *version, LbmCallback callback, void *argument);
// The same, and queues request on the same volume before the transaction closes, so that it is
// served next.
void lbm_commit_and_queue(LbmVersion *version, LbmCallback callback, void *argument,
                          LbmRequest *request);
// Ends the transaction without effect; takes the caller's reference and clears *version.
void lbm_abort(LbmVersion **version);
// Fatal unless mounted; callback(null) runs once every volume has put on flash every version that
// was current at the call.
void lbm_sync(LbmCallback callback);

// ---------------------------------------------------------------------------------------------
// For tests and benchmarks.

struct LbmStats {
    u32 state;             // 0 unmounted, 1 mounting, 2 mounted, 3 synchronising
    u32 space_state;       // 0 idle, 1 blocked, 2 busy, 3 waiting for pins
    u32 free_pages;        // the free page count (one block's worth is held back)
    u32 write_block;       // LBM_ERASE_BLOCKS when none
    u32 reference_block;   // the block with the lowest wear
    u16 wear_lowest;
    u16 wear_highest;
    u32 empty_blocks;      // blocks without valid pages and without free pages (to be erased)
    u32 erased_blocks;     // blocks with all 127 pages free
    u32 erasable_blocks;   // empty blocks the background erase would take next
    bool background_erase; // lbm_enable_background_erase has taken effect
    bool erase_busy;       // a background erase is under way
    u32 buffers_free;
    u32 versions_free;
    u32 writeback_in_flight;
    // Counted since the mount.
    u32 pages_written;     // pages programmed by write-back
    u32 pages_copied;      // pages copied by garbage collection and whole-block moves
    u32 blocks_moved;      // whole-block moves
    u32 blocks_erased;
    u32 mount_repairs;     // flash writes made by the mount to repair interrupted work
    u32 wear_recoveries;   // over-heating recoveries at mount
    u64 mount_us;          // how long the mount took, from lbm_mount to its callback
};
void lbm_stats(LbmStats *stats);

constexpr s32 LBM_EVLOG_OPEN_VOLUME = 909;  // lbm_open_volume of a volume above 7 (n, 0)
