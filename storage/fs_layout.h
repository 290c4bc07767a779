// storage/fs_layout.h: the file system's on-volume operations, written against a small block
// device so that the same code serves the FILESYSTEM task (a block-manager transaction), the
// readers (a block-manager snapshot), the host inspector and the fuzz target (a RAM image).
//
// Block lists. A file's blocks, and the free list's, are described by FsList: the header block,
// the number of data blocks and the pending flag. Data pointer i sits in the header at byte
// 38 + 2i (single indirect, up to 237 data blocks) or in index block q[i / 256] at byte
// 2 (i mod 256), q[] being the header's pointers (double indirect). Appending a block
// (fs_list_push) fills the next data slot, except that it becomes index block 0 (the header's
// 237 pointers copied into it) when the list leaves single-indirect mode, and index block k when
// the data count reaches 256k; both set pending, and the next block appended fills the slot.
// Taking a block (fs_list_pop) is the exact inverse: the last data block, then an index block
// left empty (index block 0's pointers go back into the header). The free list stores
// 512 x data blocks + pending in its size field; a file's data-block count follows from its size.
//
// Nothing here is fatal: damage found on the way is reported (FS_DAMAGED, or a check failure)
// and the caller decides. Every walk is bounded by the volume's block count.
#pragma once
#include "platform/types.h"
#include "storage/fs_volume.h"

struct FsDev {
    void *context;
    u32 blocks;  // of the volume
    void (*read)(void *context, u32 block, u32 offset, u32 length, void *dest);
    // Changes (null for a read-only device). discard makes the block read as 0xFF bytes.
    void (*write)(void *context, u32 block, u32 offset, u32 length, const void *data);
    void (*discard)(void *context, u32 block);
};

struct FsList {
    u32 header;
    u32 count;     // data blocks
    bool pending;  // an index block is placed and holds no entry yet
    bool free_list;
};

constexpr u32 FS_QUOTA_CLASSES = 3;

// One volume as the writer sees it: the device, the free list and the quota counts.
struct FsVolume {
    FsDev dev;
    FsList free;
    FsQuota quota[FS_QUOTA_CLASSES];
};

enum : u32 {
    FS_DAMAGED = 3,  // a pointer or link outside the volume met on the way
};

// A failed volume check: fatal(code, aux) carries it.
struct FsCheckFailure {
    u32 code;  // bit 31 out of range, bits 29-30 kind (0 header, 1 index, 2 data), 16-28 check
               // number, 0-15 the file's header block
    u32 aux;
};
enum : u32 {
    FS_CHECK_HEADER_USED = 1619,
    FS_CHECK_POINTER_RANGE = 1638,
    FS_CHECK_DATA_RANGE = 1651,
    FS_CHECK_DATA_USED = 1656,
    FS_CHECK_INDEX_RANGE = 1667,
    FS_CHECK_INDEX_USED = 1672,
};

// Block lists.
FsList fs_list_of_file(u32 header, u32 size);
FsList fs_list_of_free(u32 size_field);
u32 fs_list_size_field(const FsList &list);  // the free list's: 512 x count + pending
u32 fs_list_blocks(const FsList &list);      // data and index blocks (not the header)
// 1 and the block holding data block index (and the block its pointer was read from), 0 for
// damage: an index beyond the list, a pointer 0 or beyond the volume.
int fs_block_of(const FsDev &dev, const FsList &list, u32 index, u32 *block, u32 *pointer_block);

// Headers and the directory.
void fs_load_header(const FsDev &dev, u32 block, FileHandle *handle);  // size and name
// The matching header block (0 when absent), the block before it (0 for the first file; the
// chain's last block, or 0, when absent) and its next link. 0, or FS_DAMAGED for a link outside
// the volume or a chain longer than the volume.
u32 fs_dir_lookup(const FsDev &dev, const char *name, u32 *previous, u32 *block, u32 *next);
bool fs_name_matches(const char *stored, const char *name);  // stored: 32 bytes, maybe unterminated
// Whether the header at position index of the directory chain (0 the first), which holds stored
// (32 bytes, maybe unterminated), is the first of the chain with that name, the one a lookup
// finds: false for a later header of the same name (or the same header met again in a loop),
// which no open or read reaches. The listings show a name only at its first header.
bool fs_dir_is_first(const FsDev &dev, u32 index, const char *stored);
// Whether the file of an open handle is still there: its header block is one of the directory
// chain's (a deleted file's header has left the chain, and its block may be free or reused).
bool fs_handle_live(const FsDev &dev, const FileHandle *handle);
// Reads length bytes at offset of the file whose header is header and size is size: 0 or
// FS_DAMAGED. The caller has checked offset + length <= size.
u32 fs_read_data(const FsDev &dev, u32 header, u32 size, u32 offset, u32 length, void *dest);
// Whether block 0 holds the marker and the device's block count.
bool fs_volume_formatted(const FsDev &dev);

// Quota classes.
void fs_quota_reset(FsVolume *vol);
u32 fs_quota_index(const FsVolume &vol, const char *name);  // FS_QUOTA_CLASSES when none

// The writer's operations: FS_DONE, FS_NOT_FOUND, FS_NO_ROOM or FS_DAMAGED. On anything but
// FS_DONE the device holds a partial change that the caller throws away.
void fs_vol_load_free(FsVolume *vol);  // the free list from block 0
u32 fs_vol_create(FsVolume *vol, const char *name, u32 size, u32 *header);
u32 fs_vol_write(FsVolume *vol, u32 header, u32 offset, u32 length, const void *data);
u32 fs_vol_delete(FsVolume *vol, const char *name);
u32 fs_vol_rename(FsVolume *vol, const char *name, const char *new_name);
u32 fs_vol_resize(FsVolume *vol, u32 header, u32 size);
void fs_vol_format(FsVolume *vol);
void fs_vol_mark_format(FsVolume *vol);
// Takes out of the directory chain every header whose name an earlier header holds (damage can
// leave two): a lookup finds only the first, so the later one is out of reach and its blocks are
// lost until the check's repair takes them back. seen: room for dev.blocks words. The number of
// headers taken out. A walk meeting a link outside the volume or a loop stops there (the check
// fails it).
u32 fs_vol_drop_duplicates(FsVolume *vol, u32 *seen);
// The volume check: bitmap has room for dev.blocks bits, zeroed. true when every file and the
// free list use blocks inside the volume, each once; else false and the failure.
bool fs_vol_check(const FsVolume &vol, u16 *bitmap, FsCheckFailure *failure);
// After a passed check (same bitmap): lost blocks onto the free list, the free data blocks
// discarded. The number of blocks recovered.
u32 fs_vol_recover(FsVolume *vol, const u16 *bitmap);
// Recounts the quota classes from the directory; with delete_over a file that takes its class
// over the limit is deleted. The number deleted, or -1 when a delete failed.
int fs_vol_account(FsVolume *vol, bool delete_over);
// The number of files in the directory (walk bounded by the volume).
u32 fs_vol_file_count(const FsDev &dev);
