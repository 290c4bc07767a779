// otap/transfer/otap_holemap.h: the hole map of a file transfer (one bit per block, set when the
// block is present), lists of missing-block ranges, and the transfer descriptor that names the
// file, its block size, its peer and its map.
//
// The receive side keeps a descriptor with its map in the progress file "ru/t/%08X.map" so a
// transfer resumes after a restart. The record, big-endian and without gaps:
//   0 SUFI (4), 4 block count (4), 8 block size (2), 10 target (4), 14 peer id (4),
//   18 block count again (4), 22 holes (4), 26 the map's words, word 0 first (4 each).
// It is built as a buffer chain with 16-bit lengths, so a map of at most 524,064 blocks
// (16,377 words) can be kept. A record read back is checked in full (counts, holes, the words
// present) before it is trusted: a damaged or cut one reads as none, and the transfer starts
// afresh.
//
// Calls: the FS_CLIENT task; maps and lists belong to their creator.
#pragma once
#include "platform/types.h"

struct BufferSegment;
struct FileHandle;

struct OtapHoleMap {
    u32 *words;  // ceil(count / 32); block i is bit i % 32 of word i / 32
    u32 count;   // blocks, at most 0xFFFFF
    u32 holes;   // clear bits below count
};

// A range of missing blocks, first to last inclusive; lists are ordered by first block.
struct OtapHoleRange {
    u32 first;
    u32 last;
    OtapHoleRange *next;
};

struct OtapTransferDesc {
    u32 sufi;
    u16 block_size;
    OtapHoleMap *map;  // owned
    u32 peer_id;       // entry of the bearer's peer address table
    u32 target;        // received: the offer's target, which Done and Abort carry back
};

constexpr u32 OTAP_HOLEMAP_MAX_BLOCKS = 0xFFFFF;
constexpr u32 OTAP_PROGRESS_HEAD_BYTES = 18;
constexpr u32 OTAP_PROGRESS_MAP_HEAD_BYTES = 8;
constexpr u32 OTAP_PROGRESS_MAX_WORDS = 16377;  // (65,535 - 26) / 4
constexpr u32 OTAP_PROGRESS_MAX_BLOCKS = OTAP_PROGRESS_MAX_WORDS * 32;  // 524,064

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_HOLEMAP_EVLOG_TOO_MANY = 2011,    // a map above 0xFFFFF blocks (count, 0)
    OTAP_HOLEMAP_EVLOG_BLOCK = 2012,       // a block beyond the map (block, count)
    OTAP_HOLEMAP_EVLOG_HOLES = 2013,       // holes was 0 with a clear bit set (block, count)
    OTAP_HOLEMAP_EVLOG_BAD_RECORD = 2014,  // a progress record refused (reason, value)
};

u32 otap_holemap_word_count(u32 blocks);  // ceil(blocks / 32)
OtapHoleMap *otap_holemap_new(u32 count);
OtapHoleMap *otap_holemap_clone(const OtapHoleMap *map);
void otap_holemap_free(OtapHoleMap *map);  // null is ignored
void otap_holemap_set(OtapHoleMap *map, u32 block);
void otap_holemap_clear(OtapHoleMap *map, u32 block);
int otap_holemap_test(const OtapHoleMap *map, u32 block);  // 1 when present
void otap_holemap_fill(OtapHoleMap *map);
void otap_holemap_clear_ranges(OtapHoleMap *map, const OtapHoleRange *ranges);
// 1 and the lowest missing block; 0 (block 0) when there is none.
int otap_holemap_first_hole(const OtapHoleMap *map, u32 *block);
// The holes as at most max + 1 ranges in ascending order (null when there are none); taken.
OtapHoleRange *otap_holemap_to_ranges(const OtapHoleMap *map, u32 max);
// Appends {count, holes, words} to *chain; 0 (nothing appended) for an empty map, else 1.
int otap_holemap_serialize(const OtapHoleMap *map, BufferSegment **chain);
// A map read at the file's position: {count, holes, words}; none unless the count is at most
// 524,064, the words lie within the file and holes matches the words.
OtapHoleMap *otap_holemap_read(FileHandle *file);
u32 otap_holemap_count(const OtapHoleMap *map);
u32 otap_holemap_holes(const OtapHoleMap *map);

OtapHoleRange *otap_hole_range_new(u32 first, u32 last);
void otap_hole_range_free_list(OtapHoleRange *list);  // null is ignored
// One ordered list of a and b (both taken); see the .cpp for the overlap rule. Fatal when both
// are empty.
OtapHoleRange *otap_hole_range_merge(OtapHoleRange *a, OtapHoleRange *b);
u32 otap_hole_range_first(const OtapHoleRange *range);
u32 otap_hole_range_last(const OtapHoleRange *range);
OtapHoleRange *otap_hole_range_next(const OtapHoleRange *range);

OtapTransferDesc *otap_xfer_desc_new(u32 sufi, u32 peer_id, u32 target, u16 block_size,
                                     u32 block_count);
void otap_xfer_desc_free(OtapTransferDesc *desc);  // null is ignored
u32 otap_xfer_desc_sufi(const OtapTransferDesc *desc);
u16 otap_xfer_desc_block_size(const OtapTransferDesc *desc);
OtapHoleMap *otap_xfer_desc_map(OtapTransferDesc *desc);
u32 otap_xfer_desc_peer_id(const OtapTransferDesc *desc);
void otap_xfer_desc_set_peer_id(OtapTransferDesc *desc, u32 peer_id);
u32 otap_xfer_desc_target(const OtapTransferDesc *desc);
void otap_xfer_desc_set_target(OtapTransferDesc *desc, u32 target);
void otap_xfer_desc_set_block(OtapTransferDesc *desc, u32 block);
void otap_xfer_desc_fill(OtapTransferDesc *desc);
void otap_xfer_desc_clear_ranges(OtapTransferDesc *desc, const OtapHoleRange *ranges);
int otap_xfer_desc_first_hole(const OtapTransferDesc *desc, u32 *block);
u32 otap_xfer_desc_block_count(const OtapTransferDesc *desc);
u32 otap_xfer_desc_holes(const OtapTransferDesc *desc);
// Appends the progress record to *chain; the result of otap_holemap_serialize.
int otap_xfer_desc_serialize(const OtapTransferDesc *desc, BufferSegment **chain);
// The progress record at the file's position, or none when it fails any check (both block
// counts equal, at most 524,064 blocks, the words within the file, holes matching the words).
OtapTransferDesc *otap_xfer_desc_read(FileHandle *file);
