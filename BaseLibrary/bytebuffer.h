// BaseLibrary/bytebuffer.h: the chained byte buffer, the system's buffer for packets and message
// bodies.
//
// A ByteBuffer is a small cursor over a chain of BufferSegments: a read position for parsing, a
// write position for building and an unread count, with bounded reads, writes and peeks and
// big-endian access to 16-bit and 32-bit words (a u16 word is stored high byte first, a u32 word
// most significant byte first). Sizes, offsets and positions are 16-bit: a buffer holds at most
// 65,535 bytes.
//
// Storage: a segment either owns its bytes (kind BBUF_OWNED: a checked-heap block freed with the
// segment) or borrows the caller's (BBUF_BORROWED, writable; BBUF_READ_ONLY, and writing into it
// stops the system). The caller keeps borrowed storage alive until the buffer is freed. Creating
// a buffer over borrowed storage copies nothing.
//
// Failures: a null buffer or chain is recorded with evlog_record and the operation does nothing
// and returns 0; running out of room shortens the operation (the count done is returned); a
// broken segment (missing, or its chain length below its own length) and a write into read-only
// storage call fatal.
//
// Calls: a buffer belongs to one task at a time and is handed over with the message that carries
// it; nothing is locked. Word operations take one temporary heap block per call.
#pragma once
#include "platform/types.h"

enum : u32 {
    BBUF_OWNED = 0,      // the segment owns its storage (a checked-heap block)
    BBUF_BORROWED = 1,   // the caller's writable storage
    BBUF_READ_ONLY = 2,  // the caller's read-only storage
};

// Event lines: a null buffer or chain, one line per operation (0, 0), unless noted.
enum : s32 {
    BBUF_EVLOG_VALIDATE = 68,
    BBUF_EVLOG_PREPEND = 145,
    BBUF_EVLOG_APPEND_SEGMENT = 161,
    BBUF_EVLOG_DROP_FRONT = 182,
    BBUF_EVLOG_WRITE_RAW = 213,
    BBUF_EVLOG_WRITE_AT_RAW = 225,
    BBUF_EVLOG_READ_POS_RAW = 235,
    BBUF_EVLOG_PEEK_AT = 245,
    BBUF_EVLOG_CHAIN_DROP_BEYOND = 251,  // a drop of more than the chain holds (n, chain length)
    BBUF_EVLOG_SET_READ_POS = 261,
    BBUF_EVLOG_READ_POS = 274,
    BBUF_EVLOG_SET_WRITE_POS = 282,
    BBUF_EVLOG_SET_UNREAD = 303,
    BBUF_EVLOG_WRITE_U16S = 345,
    BBUF_EVLOG_WRITE_U16S_AT = 360,
    BBUF_EVLOG_PUT_U16S = 378,
    BBUF_EVLOG_CHAIN_READ_AT = 398,
    BBUF_EVLOG_WRITE_U32S = 417,
    BBUF_EVLOG_PUT_U32S = 450,
    BBUF_EVLOG_CHAIN_WRITE_AT = 480,
    BBUF_EVLOG_REMOVE = 503,
    BBUF_EVLOG_CHAIN_LENGTH = 557,
    BBUF_EVLOG_WRITE_BYTE = 561,
    BBUF_EVLOG_READ_U16S = 569,
    BBUF_EVLOG_PEEK_U16S_AT = 586,
    BBUF_EVLOG_GET_U16S = 613,
    BBUF_EVLOG_READ_U32S = 645,
    BBUF_EVLOG_GET_U32S = 688,
    BBUF_EVLOG_RESET = 742,
    BBUF_EVLOG_UNREAD = 760,
    BBUF_EVLOG_WRITE = 768,
    BBUF_EVLOG_READ = 782,
    BBUF_EVLOG_WRITE_AT = 788,
    BBUF_EVLOG_PEEK = 796,
    BBUF_EVLOG_TOO_LONG = 820,  // a chain would pass 65,535 bytes: refused (total, bytes added)
    BBUF_EVLOG_SIZE = 830,
};

struct BufferSegment {
    BufferSegment *next;
    u8 *data;
    u16 chain_len;  // bytes in this segment and all that follow it
    u16 seg_len;    // bytes in this segment
    u32 owner;      // BBUF_OWNED, BBUF_BORROWED or BBUF_READ_ONLY
};

struct ByteBuffer {
    BufferSegment *chain;  // the first segment; its chain_len is the buffer's total size
    u16 read_pos;          // offset of the next byte to read
    u16 write_pos;         // offset of the next byte to write
    u16 unread;            // bytes available to read: reads lower it, writes raise it
};

// --- Creation and release. An owner kind other than BBUF_BORROWED or BBUF_READ_ONLY means
// BBUF_OWNED: the buffer takes the storage (a mem_alloc block) and frees it.

// An empty buffer over size bytes of storage, for building: positions and unread count 0.
ByteBuffer *bbuf_create_empty(void *storage, u16 size, u32 owner);
// A buffer over len bytes of existing data, for parsing: read position 0, write position and
// unread count len.
ByteBuffer *bbuf_create_full(const void *data, u16 len, u32 owner);
// An empty buffer over size bytes of zero-filled storage of its own.
ByteBuffer *bbuf_alloc(u16 size);
// Frees the chain (with the storage of owned segments) and the cursor; null is ignored.
void bbuf_free(ByteBuffer *b);
// Read and write positions and unread count := 0; the storage stays.
void bbuf_reset(ByteBuffer *b);
// Puts a new segment over data in front of the chain; write position and unread count grow by
// len. Returns 1, or 0 when the total would pass 65,535 bytes (nothing changes).
int bbuf_prepend(ByteBuffer *b, const void *data, u16 len, u32 owner);
// Links a new segment over data at the end of the chain (positions unchanged) and returns the
// chain; null when the total would pass 65,535 bytes (nothing changes).
BufferSegment *bbuf_append_segment(ByteBuffer *b, const void *data, u16 len, u32 owner);
// Removes the first n bytes of the chain and lowers the read position, the write position and
// the unread count by n, each stopping at 0. Dropping every byte leaves an empty segment.
void bbuf_drop_front(ByteBuffer *b, u16 n);

// --- Sequential access.

// Writes min(n, total - write position) bytes at the write position; the write position and the
// unread count grow by the number written, which is returned.
u16 bbuf_write(ByteBuffer *b, const void *data, u16 n);
// Writes one byte at the write position; 1 when it was written, 0 at the end of the chain.
int bbuf_write_byte(ByteBuffer *b, u8 byte);
// Writes at the write position like bbuf_write; returns the number written.
u16 bbuf_write_raw(ByteBuffer *b, const void *data, u16 n);
// Copy min(n, total - read position) bytes from the read position (reading is bounded by the end
// of the chain, not by the unread count); the read position grows and the unread count falls by
// the number copied, never below 0. Returns the number copied.
u16 bbuf_read(ByteBuffer *b, void *out, u16 n);
u16 bbuf_read_pos_raw(ByteBuffer *b, void *out, u16 n);
// Write min(nbytes, total - write position) bytes taken from the words big-endian at the write
// position and advance like bbuf_write. An odd last byte of u16 words is the high byte of the
// last word; 1 to 3 last bytes of u32 words are its most significant bytes. Return the count.
u16 bbuf_write_u16s(ByteBuffer *b, const u16 *words, u16 nbytes);
u16 bbuf_write_u32s(ByteBuffer *b, const u32 *words, u16 nbytes);
// Read min(nbytes, unread count, total - read position) bytes at the read position into words
// big-endian and advance like bbuf_read. A last partial word is filled from its most significant
// end, the rest 0. Return the count.
u16 bbuf_read_u16s(ByteBuffer *b, u16 *words, u16 nbytes);
u16 bbuf_read_u32s(ByteBuffer *b, u32 *words, u16 nbytes);

// --- Random access; positions unchanged.

// Writes at offset, at most up to the end of the chain; returns 1. A byte that would land in
// read-only storage is fatal; an empty read-only segment on the way takes none and is passed.
int bbuf_write_at(ByteBuffer *b, u16 offset, const void *data, u16 n);
// The same; returns the number written.
u16 bbuf_write_at_raw(ByteBuffer *b, const void *data, u16 n, u16 offset);
// Copy min(n, total - offset) bytes from offset; the number copied, 0 when offset lies beyond.
u16 bbuf_peek(ByteBuffer *b, u16 offset, void *out, u16 n);
u16 bbuf_peek_at(ByteBuffer *b, void *out, u16 n, u16 offset);
// 0 when offset + nbytes exceeds the total; else writes the words big-endian at offset, 1.
int bbuf_write_u16s_at(ByteBuffer *b, u16 offset, const u16 *words, u16 nbytes);
// 0 when offset exceeds the total; else reads min(nbytes, total - offset) bytes from offset into
// words big-endian and returns that count.
u16 bbuf_peek_u16s_at(ByteBuffer *b, u16 offset, u16 *words, u16 nbytes);
// Word conversion at an offset, or at the write (put) or read (get) position when at_pos is
// nonzero; positions unchanged. min(nbytes, total - offset) bytes; returns the count.
u16 bbuf_put_u16s(ByteBuffer *b, u16 offset, int at_pos, const u16 *words, u16 nbytes);
u16 bbuf_put_u32s(ByteBuffer *b, u16 offset, int at_pos, const u32 *words, u16 nbytes);
u16 bbuf_get_u16s(ByteBuffer *b, u16 offset, int at_pos, u16 *words, u16 nbytes);
u16 bbuf_get_u32s(ByteBuffer *b, u16 offset, int at_pos, u32 *words, u16 nbytes);
// For buffers of one segment: 0 when offset + n exceeds the total or the first segment; 1 and
// nothing changed when n is 0 (read-only storage too); else moves the bytes after the range
// down, lowers the unread count by n (stopping at 0), sets the write position to write position
// - n (total - n when it was 0; stopping at 0), lowers the read position to the write position
// when it lay beyond it, and returns 1. Lengths do not change.
int bbuf_remove(ByteBuffer *b, u16 offset, u16 n);
// For buffers of one segment: 0 when n exceeds the total or the buffer is chained; else the last
// n bytes leave the buffer (its total shrinks by n; positions and the unread count beyond the new
// end come down to it) and 1.
int bbuf_cut_end(ByteBuffer *b, u16 n);

// --- Queries and setters.
u16 bbuf_size(const ByteBuffer *b);  // the chain's total length
u16 bbuf_unread(const ByteBuffer *b);
u16 bbuf_read_pos(const ByteBuffer *b);
// 0 when value exceeds the total; else store it and 1.
int bbuf_set_read_pos(ByteBuffer *b, u16 value);
int bbuf_set_write_pos(ByteBuffer *b, u16 value);
int bbuf_set_unread(ByteBuffer *b, u16 value);
// Records a null buffer; with deep set walks the chain to its end, checking every segment
// (fatal when one is broken). Returns value.
u32 bbuf_validate(const ByteBuffer *b, int deep, u32 value);

// --- Segment chains.

// A segment over len bytes of data (no copy), chain length = len.
BufferSegment *bbuf_seg_create(const void *data, u16 len, u32 owner);
// An owned segment of len zero-filled bytes, holding a copy of data when data is not null.
BufferSegment *bbuf_seg_create_copy(const void *data, u16 len);
// Frees one segment (and its storage when owned); its followers stay.
void bbuf_seg_free(BufferSegment *seg);
// Frees every segment of the chain; null is ignored.
void bbuf_chain_free(BufferSegment *chain);
// Links chain2 (taken) at the end of chain, adding its total to the chain length of every segment
// of chain; returns chain, or chain2 when chain is null. Null (chain2 stays the caller's) when the
// total would pass 65,535 bytes.
BufferSegment *bbuf_chain_append(BufferSegment *chain, BufferSegment *chain2);
// The chain length of the first segment: the total (0 and an event for a null chain).
u16 bbuf_chain_length(const BufferSegment *chain);
// Copy min(n, total - offset) bytes at offset out of or into the chain; the count (0 when offset
// lies beyond). Writing into a read-only segment on the way is fatal.
u16 bbuf_chain_read_at(const BufferSegment *chain, void *out, u16 n, u16 offset);
u16 bbuf_chain_write_at(BufferSegment *chain, const void *data, u16 n, u16 offset);
// Takes the chain and returns it without its first n bytes (null when every byte is dropped):
// segments wholly within them are freed; a segment the cut falls into is replaced by an owned
// copy of its remaining bytes. n beyond the total is recorded and drops everything.
BufferSegment *bbuf_chain_drop_front(BufferSegment *chain, u16 n);
