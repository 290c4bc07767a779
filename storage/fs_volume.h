// storage/fs_volume.h: the flash file system "DezAZ V4" on block-manager volume 6: its layout and
// the reading side, which runs in the reader's own task.
//
// Layout (all words big-endian, block numbers u16, 0 = none). Every file has one 512-byte header
// block that is also its directory entry: bytes 0-31 the name (NUL-terminated when shorter than
// 32), 32-33 the next header of the directory chain, 34-37 the size, 38-511 the data itself
// (inline mode, sizes 0 to 474) or 237 block pointers: to data blocks (single indirect, up to
// 121,344 bytes) or to index blocks of 256 data-block pointers each (double indirect). Block 0 is
// the volume header and the header of the free list, a file whose data blocks are the free
// blocks: bytes 0-15 "ZOVE_V4_VOL", 16-19 the block count at the format (0: format at the next
// start), 32-33 the first file, 34-37 512 x the free data blocks plus bit 0 (an index block is
// placed and holds no entry yet), 38-511 the free list's pointers.
//
// Quota classes: "ru/" 2,500 blocks, "err/" 8 blocks, every other name the rest of the volume.
//
// Calls: every function here from any task; a FileHandle belongs to the task that opened it.
// Reads see the volume as of the last committed change. Reading beyond a file's size, a damaged
// block pointer met while reading and any read before fs_mount are fatal.
#pragma once
#include "platform/types.h"

struct LbmVersion;

constexpr u32 FS_VOLUME = 6;
constexpr u32 FS_BLOCK_BYTES = 512;
constexpr u32 FS_NAME_BYTES = 32;           // header bytes 0-31
constexpr u32 FS_HEADER_NEXT = 32;          // u16
constexpr u32 FS_HEADER_SIZE = 34;          // u32
constexpr u32 FS_HEADER_DATA = 38;          // inline data or pointers
constexpr u32 FS_INLINE_BYTES = 474;
constexpr u32 FS_HEADER_POINTERS = 237;
constexpr u32 FS_INDEX_POINTERS = 256;
constexpr u32 FS_SINGLE_MAX = FS_HEADER_POINTERS * FS_BLOCK_BYTES;  // 121,344
constexpr u32 FS_VOLUME_MARKER_BYTES = 16;  // block 0 bytes 0-15: "ZOVE_V4_VOL" and its NUL
constexpr u32 FS_VOLUME_BLOCKS_FIELD = 16;  // block 0 bytes 16-19
constexpr u32 FS_BLOCK_LAST = 3176;         // a pointer above this is damaged
inline constexpr char FS_VOLUME_MARKER[] = "ZOVE_V4_VOL";
constexpr u32 FS_OFFSET_CURRENT = 0xFFFFFFFFu;  // read or write at the handle's position

// An open file (44 bytes of state).
struct FileHandle {
    u32 position;
    u32 size;
    u32 header;                // header block
    char name[FS_NAME_BYTES];  // a copy, not terminated when 32 characters long
};

struct FsStats {
    u32 files;        // in the directory
    u32 blocks;       // of the volume
    u32 free_blocks;  // while a format is pending: the volume's blocks less 1
};

struct FsQuota {
    const char *prefix;  // "" for the catch-all class (shown as "*")
    u32 limit;           // blocks
    u32 used;            // blocks
};

struct FsDirEntry {
    u32 size;
    char name[FS_NAME_BYTES + 1];  // terminated
};

// A directory walk; it holds a read reference to the volume until fs_dir_close.
struct FsDirIterator {
    u32 magic;
    LbmVersion *version;
    u32 next;                        // the next header block to visit, 0 at the end
    u32 visited;                     // headers seen: a chain longer than the volume ends the walk
    char prefix[FS_NAME_BYTES + 1];
};

// Size modes and block counts.
u32 fs_size_mode(u32 size);        // 0 inline, 1 single indirect, 2 double indirect
u32 fs_capacity(u32 size);         // 474 in mode 0, else size up to a multiple of 512
u32 fs_blocks_needed(u32 size);    // header, data and index blocks

// 1 when the file is in the directory; 0 also while not mounted or a format is pending.
int fs_exists(const char *name);
// 0 and a new handle (position 0) when the file exists; 1 and null when it does not or while a
// format is pending. Fatal before the mount.
int fs_open(FileHandle **handle, const char *name);
// Reads length bytes at offset (FS_OFFSET_CURRENT: the position, which then advances). The size
// is read again first; a read beyond it is fatal. 0, or FS_READ_GONE (nothing read, the position
// kept) when the file was deleted since the handle was opened.
constexpr int FS_READ_GONE = 1;
int fs_read(FileHandle *handle, u32 offset, u32 length, void *buffer);
u32 fs_size(FileHandle *handle);  // read again from the header; the last one known once gone
u32 fs_tell(const FileHandle *handle);  // 0 for null
void fs_seek(FileHandle *handle, u32 position);
void fs_close(FileHandle **handle);  // frees it and clears *handle; nothing for null

// The directory: entries whose name begins with prefix (null or "" = all), in directory order,
// each name once (the header fs_open finds). While a format is pending the walk yields nothing.
void fs_dir_open(FsDirIterator *iterator, const char *prefix);
int fs_dir_next(FsDirIterator *iterator, FsDirEntry *entry);  // 1 and the entry, 0 at the end
void fs_dir_close(FsDirIterator *iterator);
// The same under the names other components use.
inline void fs_list_open(FsDirIterator *iterator, const char *prefix) { fs_dir_open(iterator, prefix); }
inline bool fs_list_next(FsDirIterator *iterator, FsDirEntry *entry) { return fs_dir_next(iterator, entry) != 0; }
inline void fs_list_close(FsDirIterator *iterator) { fs_dir_close(iterator); }

void fs_stats(FsStats *out);
u32 fs_quota_count(void);          // 3
const FsQuota *fs_quota_class(u32 i);  // null and an event for i >= 3
const FsQuota *fs_quota_of(const char *name);

// The state the FILESYSTEM task keeps (read-only here).
bool fs_is_mounted(void);
bool fs_format_pending(void);
// Free blocks held by a free list of this size field (bit 0: a placed, empty index block).
u32 fs_free_count(u32 free_list_size);

// Event lines (aux1, aux2).
enum : s32 {
    FS_EVLOG_OPEN_LOOKUP = 73,   // fs_open: the directory lookup failed (its result, 0)
    FS_EVLOG_DIR_CHAIN = 163,    // fs_dir_next: a damaged chain ends the walk (next, visited)
    FS_EVLOG_QUOTA_CLASS = 215,  // fs_quota_class with an index above 2 (index, 0)
};
