// storage/lbm_format.h: the block manager's layout in flash region 7, shared by its writer, its
// mount scan and the tools and tests that build or inspect images.
//
// Erase block (64 KB) = a 4-byte block header + 127 pages of 516 bytes (4 + 127 x 516 = 65536).
// Page p starts at byte 4 + 516 x p: a 4-byte page header, then 512 data bytes.
//
// Block header: byte 0 0x4F (a high nibble other than 4 is no header), byte 1 the block status,
// bytes 2-3 the wear count (u16 big-endian). Page header: byte 0 volume << 4 | 0x0F, byte 1
// 0xE0 | page status (5 bits), bytes 2-3 0xC000 | logical block (14 bits), big-endian.
//
// Statuses only ever lose bits. A header is written with commit bits 8 and 9 (bits 0 and 1 of
// byte 1): status 0xFF -> 0xFE (being written) -> data -> 0xFC, so a header cut short reads as
// one being written. Every later change that decides what a block or page holds lowers exactly
// one bit, so a power loss during it leaves the old or the new status, never a third:
// 0x1C -> 0x18 (bit 2) commit mark, 0x18 -> 0x10 (bit 3) valid, and a retire lowers bit 4, which
// every live page status has set, leaving 0x0C, 0x08 or 0x00: obsolete. Block statuses 0xFC ->
// 0xF8 -> 0xF0 -> 0xE0 of a whole-block move's destination are one bit each; 0xFC -> 0xE0 (a free
// block taken into use) holds no page yet, so a cut there only costs an erase; a retired block
// (0x00) and every status not in the table below is no header.
//
// Neither blocks nor pages carry a sequence number: the page statuses alone order a
// transaction's pages against the older versions of the same logical blocks.
#pragma once
#include "platform/byteorder.h"
#include "platform/types.h"

constexpr u32 LBM_BLOCK_HEADER_BYTES = 4;
constexpr u32 LBM_PAGE_HEADER_BYTES = 4;
constexpr u32 LBM_PAGE_BYTES = LBM_PAGE_HEADER_BYTES + 512;  // 516
constexpr u32 LBM_ERASE_BLOCK_BYTES = 65536;
constexpr u32 LBM_PAGES = 127;
static_assert(LBM_BLOCK_HEADER_BYTES + LBM_PAGES * LBM_PAGE_BYTES == LBM_ERASE_BLOCK_BYTES);

constexpr u8 LBM_HEADER_MARK = 0x4F;        // block header byte 0
constexpr u32 LBM_HEADER_COMMIT_FIRST = 8;  // commit bits of a header write (bits of byte 1)
constexpr u32 LBM_HEADER_COMMIT_LAST = 9;
constexpr u32 LBM_WEAR_WINDOW = 20;         // erase counts of all blocks stay this close

// Block statuses (byte 1 of the block header).
enum : u8 {
    LBM_BLOCK_ERASED = 0xFF,     // no header
    LBM_BLOCK_WRITING = 0xFE,    // header being written: no header
    LBM_BLOCK_FREE = 0xFC,       // state 1: erased and formatted, all 127 pages free
    LBM_BLOCK_MOVE_DEST = 0xF8,  // reserved as a whole-block move's destination: no header
    LBM_BLOCK_MOVED = 0xF0,      // state 2: a finished move whose source is not retired yet
    LBM_BLOCK_IN_USE = 0xE0,     // state 3: holds or receives pages
    LBM_BLOCK_RETIRED = 0x00,    // waits for its erase: no header
};

// Page statuses (the low five bits of byte 1 of the page header).
enum : u8 {
    LBM_PAGE_FREE = 0x1F,           // erased
    LBM_PAGE_WRITING = 0x1E,        // being written: ignored
    LBM_PAGE_WRITTEN = 0x1C,        // state 1: written by a transaction not yet committed
    LBM_PAGE_COMMIT_MARKED = 0x18,  // state 2: its transaction's commit has begun
    LBM_PAGE_VALID = 0x10,          // state 3: the committed contents of its logical block
    LBM_PAGE_OBSOLETE = 0x00,       // any status with bit 4 clear
};
constexpr u8 LBM_PAGE_LIVE_BIT = 0x10;
constexpr u8 LBM_PAGE_STATUS_MASK = 0x1F;
constexpr u32 LBM_PAGE_VOLUMES = 8;  // a page header naming a volume above 7 is zeroed at mount

// A commit that discards blocks first writes a discard record: a page of its volume whose header
// names logical block LBM_DISCARD_RECORD (beyond every volume, so a mount that does not know
// records ignores it) and whose data is a bitmap of the discarded blocks, a cleared bit for each
// (bit b % 8 of byte b / 8), so that only the bytes up to the last discarded block are
// programmed. The record carries the commit mark first and is retired last: a mount that finds
// it commit-marked, with no page of its volume still written only, completes the discards (the
// old pages of the listed blocks are retired) before it retires the record.
constexpr u32 LBM_DISCARD_RECORD = 0x3FFF;
inline void lbm_discard_record_add(u8 *data, u32 block) {
    data[block / 8] = static_cast<u8>(data[block / 8] & ~(1u << (block % 8)));
}
inline bool lbm_discard_record_has(const u8 *data, u32 block) {
    return (data[block / 8] >> (block % 8) & 1) == 0;
}

// Byte offsets inside an erase block.
constexpr u32 lbm_page_offset(u32 page) { return LBM_BLOCK_HEADER_BYTES + LBM_PAGE_BYTES * page; }
constexpr u32 lbm_page_data_offset(u32 page) { return lbm_page_offset(page) + LBM_PAGE_HEADER_BYTES; }

// Header words.
inline void lbm_block_header_make(u8 *h, u8 status, u16 wear) {
    h[0] = LBM_HEADER_MARK;
    h[1] = status;
    be16_put(h + 2, wear);
}
inline bool lbm_block_header_marked(const u8 *h) { return (h[0] >> 4) == 4; }
inline u16 lbm_block_header_wear(const u8 *h) { return be16_get(h + 2); }

inline void lbm_page_header_make(u8 *h, u32 volume, u32 block, u8 status) {
    h[0] = static_cast<u8>(volume << 4 | 0x0F);
    h[1] = static_cast<u8>(0xE0 | status);
    h[2] = static_cast<u8>(0xC0 | ((block >> 8) & 0x3F));
    h[3] = static_cast<u8>(block);
}
inline u32 lbm_page_header_volume(const u8 *h) { return h[0] >> 4; }
inline u8 lbm_page_header_status(const u8 *h) { return h[1] & LBM_PAGE_STATUS_MASK; }
inline u32 lbm_page_header_block(const u8 *h) { return u32{h[2] & 0x3Fu} << 8 | h[3]; }
// Bytes of a page (header and data) to program: up to the last byte that is not 0xFF. The page
// was erased, so the 0xFF bytes after it are there already, and each word left out saves a
// word program.
inline u32 lbm_page_program_bytes(const u8 *page) {
    u32 n = LBM_PAGE_BYTES;
    while (n > LBM_PAGE_HEADER_BYTES && page[n - 1] == 0xFF) {
        --n;
    }
    return n;
}
inline bool lbm_page_header_erased(const u8 *h) {
    return h[0] == 0xFF && h[1] == 0xFF && h[2] == 0xFF && h[3] == 0xFF;
}
