// BaseLibrary/bytebuffer.cpp
#include "BaseLibrary/bytebuffer.h"

#include <algorithm>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

constexpr u32 BBUF_MAX_TOTAL = 0xFFFF;

// A missing segment, or one whose chain length is below its own length, is a broken invariant.
static void bbuf_seg_check(const BufferSegment *seg, const void *caller) {
    if (seg == nullptr) {
        fatal(0, 0, caller);
    }
    if (seg->chain_len < seg->seg_len) {
        fatal(0, 0, caller);
    }
}

static bool bbuf_null(const void *p, s32 line, const void *caller) {
    if (p != nullptr) {
        return false;
    }
    evlog_record(line, caller, 0, 0);
    return true;
}

static u32 bbuf_owner_kind(u32 owner) {
    return owner == BBUF_BORROWED || owner == BBUF_READ_ONLY ? owner : BBUF_OWNED;
}

// The total of a checked buffer.
static u16 bbuf_total(const ByteBuffer *b, const void *caller) {
    bbuf_seg_check(b->chain, caller);
    return b->chain->chain_len;
}

static u16 bbuf_room(u16 total, u16 from, u16 n) {
    return from >= total ? 0 : std::min<u16>(n, static_cast<u16>(total - from));
}

static u16 bbuf_sat_add(u16 a, u16 b) {
    return static_cast<u16>(std::min<u32>(u32{a} + b, BBUF_MAX_TOTAL));
}

static u16 bbuf_sat_sub(u16 a, u16 b) { return a > b ? static_cast<u16>(a - b) : 0; }

// ---------------------------------------------------------------------------------------------
// Segment chains.

BufferSegment *bbuf_seg_create(const void *data, u16 len, u32 owner) {
    BufferSegment *seg = mem_new<BufferSegment>();
    seg->next = nullptr;
    seg->data = static_cast<u8 *>(const_cast<void *>(data));
    seg->chain_len = len;
    seg->seg_len = len;
    seg->owner = bbuf_owner_kind(owner);
    return seg;
}

BufferSegment *bbuf_seg_create_copy(const void *data, u16 len) {
    u8 *storage = static_cast<u8 *>(mem_calloc(1, len));
    if (data != nullptr) {
        std::memcpy(storage, data, len);
    }
    return bbuf_seg_create(storage, len, BBUF_OWNED);
}

void bbuf_seg_free(BufferSegment *seg) {
    if (seg == nullptr) {
        return;
    }
    if (seg->owner == BBUF_OWNED) {
        mem_free(seg->data);
    }
    mem_delete(seg);
}

void bbuf_chain_free(BufferSegment *chain) {
    while (chain != nullptr) {
        BufferSegment *next = chain->next;
        bbuf_seg_free(chain);
        chain = next;
    }
}

BufferSegment *bbuf_chain_append(BufferSegment *chain, BufferSegment *chain2) {
    if (chain == nullptr) {
        return chain2;
    }
    if (chain2 == nullptr) {
        return chain;
    }
    const void *caller = __builtin_return_address(0);
    bbuf_seg_check(chain, caller);
    bbuf_seg_check(chain2, caller);
    const u16 add = chain2->chain_len;
    if (u32{chain->chain_len} + add > BBUF_MAX_TOTAL) {
        evlog_record(BBUF_EVLOG_TOO_LONG, caller, chain->chain_len, add);
        return nullptr;
    }
    BufferSegment *seg = chain;
    for (;;) {
        seg->chain_len = static_cast<u16>(seg->chain_len + add);
        if (seg->next == nullptr) {
            break;
        }
        seg = seg->next;
        bbuf_seg_check(seg, caller);
    }
    seg->next = chain2;
    return chain;
}

u16 bbuf_chain_length(const BufferSegment *chain) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(chain, BBUF_EVLOG_CHAIN_LENGTH, caller)) {
        return 0;
    }
    bbuf_seg_check(chain, caller);
    return chain->chain_len;
}

// Finds the segment holding offset (below the total) and the offset within it.
static const BufferSegment *bbuf_chain_seek(const BufferSegment *seg, u16 offset, u16 *within,
                                            const void *caller) {
    u32 start = 0;
    while (seg != nullptr) {
        bbuf_seg_check(seg, caller);
        if (offset < start + seg->seg_len) {
            *within = static_cast<u16>(offset - start);
            return seg;
        }
        start += seg->seg_len;
        seg = seg->next;
    }
    return nullptr;
}

u16 bbuf_chain_read_at(const BufferSegment *chain, void *out, u16 n, u16 offset) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(chain, BBUF_EVLOG_CHAIN_READ_AT, caller)) {
        return 0;
    }
    bbuf_seg_check(chain, caller);
    n = bbuf_room(chain->chain_len, offset, n);
    u16 within = 0;
    const BufferSegment *seg = bbuf_chain_seek(chain, offset, &within, caller);
    u8 *dst = static_cast<u8 *>(out);
    u16 done = 0;
    while (seg != nullptr && done < n) {
        bbuf_seg_check(seg, caller);
        const u16 piece = std::min<u16>(static_cast<u16>(seg->seg_len - within),
                                        static_cast<u16>(n - done));
        if (piece > 0) {  // an empty segment may have no storage at all
            std::memcpy(dst + done, seg->data + within, piece);
        }
        done = static_cast<u16>(done + piece);
        within = 0;
        seg = seg->next;
    }
    return done;
}

u16 bbuf_chain_write_at(BufferSegment *chain, const void *data, u16 n, u16 offset) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(chain, BBUF_EVLOG_CHAIN_WRITE_AT, caller)) {
        return 0;
    }
    bbuf_seg_check(chain, caller);
    n = bbuf_room(chain->chain_len, offset, n);
    u16 within = 0;
    BufferSegment *seg =
        const_cast<BufferSegment *>(bbuf_chain_seek(chain, offset, &within, caller));
    const u8 *src = static_cast<const u8 *>(data);
    u16 done = 0;
    while (seg != nullptr && done < n) {
        bbuf_seg_check(seg, caller);
        const u16 piece = std::min<u16>(static_cast<u16>(seg->seg_len - within),
                                        static_cast<u16>(n - done));
        if (piece == 0) {
            seg = seg->next;  // an empty segment takes no byte, read-only or not
            continue;
        }
        if (seg->owner == BBUF_READ_ONLY) {
            fatal(0, 0, caller);
        }
        std::memcpy(seg->data + within, src + done, piece);
        done = static_cast<u16>(done + piece);
        within = 0;
        seg = seg->next;
    }
    return done;
}

BufferSegment *bbuf_chain_drop_front(BufferSegment *chain, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (chain == nullptr) {
        return nullptr;
    }
    bbuf_seg_check(chain, caller);
    if (n > chain->chain_len) {
        evlog_record(BBUF_EVLOG_CHAIN_DROP_BEYOND, caller, n, chain->chain_len);
    }
    u32 left = n;
    while (chain != nullptr && left > 0 && left >= chain->seg_len) {
        BufferSegment *next = chain->next;
        left -= chain->seg_len;
        bbuf_seg_free(chain);
        chain = next;
        if (chain != nullptr) {
            bbuf_seg_check(chain, caller);
        }
    }
    if (chain == nullptr || left == 0) {
        return chain;
    }
    // The cut falls inside this segment: its remaining bytes move to storage of their own.
    const u16 keep = static_cast<u16>(chain->seg_len - left);
    BufferSegment *cut = bbuf_seg_create_copy(chain->data + left, keep);
    cut->chain_len = static_cast<u16>(chain->chain_len - left);
    cut->next = chain->next;
    bbuf_seg_free(chain);
    return cut;
}

// ---------------------------------------------------------------------------------------------
// Creation and release.

static ByteBuffer *bbuf_over(BufferSegment *seg) {
    ByteBuffer *b = mem_new<ByteBuffer>();
    b->chain = seg;
    b->read_pos = 0;
    b->write_pos = 0;
    b->unread = 0;
    return b;
}

ByteBuffer *bbuf_create_empty(void *storage, u16 size, u32 owner) {
    return bbuf_over(bbuf_seg_create(storage, size, owner));
}

ByteBuffer *bbuf_create_full(const void *data, u16 len, u32 owner) {
    ByteBuffer *b = bbuf_over(bbuf_seg_create(data, len, owner));
    b->write_pos = len;
    b->unread = len;
    return b;
}

ByteBuffer *bbuf_alloc(u16 size) {
    return bbuf_over(bbuf_seg_create_copy(nullptr, size));
}

void bbuf_free(ByteBuffer *b) {
    if (b == nullptr) {
        return;
    }
    bbuf_chain_free(b->chain);
    mem_delete(b);
}

void bbuf_reset(ByteBuffer *b) {
    if (bbuf_null(b, BBUF_EVLOG_RESET, __builtin_return_address(0))) {
        return;
    }
    b->read_pos = 0;
    b->write_pos = 0;
    b->unread = 0;
}

int bbuf_prepend(ByteBuffer *b, const void *data, u16 len, u32 owner) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_PREPEND, caller)) {
        return 0;
    }
    const u16 total = bbuf_total(b, caller);
    if (u32{total} + len > BBUF_MAX_TOTAL) {
        evlog_record(BBUF_EVLOG_TOO_LONG, caller, total, len);
        return 0;
    }
    BufferSegment *seg = bbuf_seg_create(data, len, owner);
    seg->chain_len = static_cast<u16>(total + len);
    seg->next = b->chain;
    b->chain = seg;
    b->write_pos = bbuf_sat_add(b->write_pos, len);
    b->unread = bbuf_sat_add(b->unread, len);
    return 1;
}

BufferSegment *bbuf_append_segment(ByteBuffer *b, const void *data, u16 len, u32 owner) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_APPEND_SEGMENT, caller)) {
        return nullptr;
    }
    const u16 total = bbuf_total(b, caller);
    if (u32{total} + len > BBUF_MAX_TOTAL) {
        evlog_record(BBUF_EVLOG_TOO_LONG, caller, total, len);
        return nullptr;
    }
    return bbuf_chain_append(b->chain, bbuf_seg_create(data, len, owner));
}

void bbuf_drop_front(ByteBuffer *b, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_DROP_FRONT, caller)) {
        return;
    }
    bbuf_seg_check(b->chain, caller);
    b->chain = bbuf_chain_drop_front(b->chain, n);
    if (b->chain == nullptr) {
        b->chain = bbuf_seg_create_copy(nullptr, 0);  // a buffer always has a first segment
    }
    b->read_pos = bbuf_sat_sub(b->read_pos, n);
    b->write_pos = bbuf_sat_sub(b->write_pos, n);
    b->unread = bbuf_sat_sub(b->unread, n);
}

// ---------------------------------------------------------------------------------------------
// Sequential access.

static u16 bbuf_write_here(ByteBuffer *b, const void *data, u16 n, const void *caller) {
    const u16 total = bbuf_total(b, caller);
    n = bbuf_room(total, b->write_pos, n);
    const u16 done = bbuf_chain_write_at(b->chain, data, n, b->write_pos);
    b->write_pos = static_cast<u16>(b->write_pos + done);
    b->unread = bbuf_sat_add(b->unread, done);
    return done;
}

static u16 bbuf_read_here(ByteBuffer *b, void *out, u16 n, const void *caller) {
    const u16 total = bbuf_total(b, caller);
    n = bbuf_room(total, b->read_pos, n);
    const u16 done = bbuf_chain_read_at(b->chain, out, n, b->read_pos);
    b->read_pos = static_cast<u16>(b->read_pos + done);
    b->unread = bbuf_sat_sub(b->unread, done);
    return done;
}

u16 bbuf_write(ByteBuffer *b, const void *data, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_WRITE, caller)) {
        return 0;
    }
    return bbuf_write_here(b, data, n, caller);
}

int bbuf_write_byte(ByteBuffer *b, u8 byte) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_WRITE_BYTE, caller)) {
        return 0;
    }
    return bbuf_write_here(b, &byte, 1, caller) == 1 ? 1 : 0;
}

u16 bbuf_write_raw(ByteBuffer *b, const void *data, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_WRITE_RAW, caller)) {
        return 0;
    }
    return bbuf_write_here(b, data, n, caller);
}

u16 bbuf_read(ByteBuffer *b, void *out, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_READ, caller)) {
        return 0;
    }
    return bbuf_read_here(b, out, n, caller);
}

u16 bbuf_read_pos_raw(ByteBuffer *b, void *out, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_READ_POS_RAW, caller)) {
        return 0;
    }
    return bbuf_read_here(b, out, n, caller);
}

// ---------------------------------------------------------------------------------------------
// Word conversion. Byte i of the image belongs to word i / width, from its most significant end.

template <class W>
static void bbuf_words_to_bytes(const W *words, u8 *bytes, u16 nbytes) {
    constexpr u32 width = sizeof(W);
    for (u32 i = 0; i < nbytes; ++i) {
        const u32 shift = 8 * (width - 1 - i % width);
        bytes[i] = static_cast<u8>(words[i / width] >> shift);
    }
}

template <class W>
static void bbuf_bytes_to_words(const u8 *bytes, W *words, u16 nbytes) {
    constexpr u32 width = sizeof(W);
    for (u32 w = 0; w < (u32{nbytes} + width - 1) / width; ++w) {
        words[w] = 0;
    }
    for (u32 i = 0; i < nbytes; ++i) {
        const u32 shift = 8 * (width - 1 - i % width);
        words[i / width] = static_cast<W>(words[i / width] | (W{bytes[i]} << shift));
    }
}

template <class W>
static u16 bbuf_put_words(ByteBuffer *b, u16 offset, const W *words, u16 nbytes,
                          const void *caller) {
    const u16 n = bbuf_room(bbuf_total(b, caller), offset, nbytes);
    if (n == 0) {
        return 0;
    }
    u8 *tmp = static_cast<u8 *>(mem_alloc(n));
    bbuf_words_to_bytes(words, tmp, n);
    const u16 done = bbuf_chain_write_at(b->chain, tmp, n, offset);
    mem_free(tmp);
    return done;
}

template <class W>
static u16 bbuf_get_words(ByteBuffer *b, u16 offset, W *words, u16 nbytes, const void *caller) {
    const u16 n = bbuf_room(bbuf_total(b, caller), offset, nbytes);
    if (n == 0) {
        return 0;
    }
    u8 *tmp = static_cast<u8 *>(mem_alloc(n));
    const u16 done = bbuf_chain_read_at(b->chain, tmp, n, offset);
    bbuf_bytes_to_words(tmp, words, done);
    mem_free(tmp);
    return done;
}

u16 bbuf_put_u16s(ByteBuffer *b, u16 offset, int at_pos, const u16 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_PUT_U16S, caller)) {
        return 0;
    }
    return bbuf_put_words(b, at_pos ? b->write_pos : offset, words, nbytes, caller);
}

u16 bbuf_put_u32s(ByteBuffer *b, u16 offset, int at_pos, const u32 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_PUT_U32S, caller)) {
        return 0;
    }
    return bbuf_put_words(b, at_pos ? b->write_pos : offset, words, nbytes, caller);
}

u16 bbuf_get_u16s(ByteBuffer *b, u16 offset, int at_pos, u16 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_GET_U16S, caller)) {
        return 0;
    }
    return bbuf_get_words(b, at_pos ? b->read_pos : offset, words, nbytes, caller);
}

u16 bbuf_get_u32s(ByteBuffer *b, u16 offset, int at_pos, u32 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_GET_U32S, caller)) {
        return 0;
    }
    return bbuf_get_words(b, at_pos ? b->read_pos : offset, words, nbytes, caller);
}

template <class W>
static u16 bbuf_write_words(ByteBuffer *b, const W *words, u16 nbytes, const void *caller) {
    const u16 done = bbuf_put_words(b, b->write_pos, words, nbytes, caller);
    b->write_pos = static_cast<u16>(b->write_pos + done);
    b->unread = bbuf_sat_add(b->unread, done);
    return done;
}

template <class W>
static u16 bbuf_read_words(ByteBuffer *b, W *words, u16 nbytes, const void *caller) {
    const u16 done = bbuf_get_words(b, b->read_pos, words, std::min(nbytes, b->unread), caller);
    b->read_pos = static_cast<u16>(b->read_pos + done);
    b->unread = bbuf_sat_sub(b->unread, done);
    return done;
}

u16 bbuf_write_u16s(ByteBuffer *b, const u16 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_WRITE_U16S, caller)) {
        return 0;
    }
    return bbuf_write_words(b, words, nbytes, caller);
}

u16 bbuf_write_u32s(ByteBuffer *b, const u32 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_WRITE_U32S, caller)) {
        return 0;
    }
    return bbuf_write_words(b, words, nbytes, caller);
}

u16 bbuf_read_u16s(ByteBuffer *b, u16 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_READ_U16S, caller)) {
        return 0;
    }
    return bbuf_read_words(b, words, nbytes, caller);
}

u16 bbuf_read_u32s(ByteBuffer *b, u32 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_READ_U32S, caller)) {
        return 0;
    }
    return bbuf_read_words(b, words, nbytes, caller);
}

// ---------------------------------------------------------------------------------------------
// Random access.

int bbuf_write_at(ByteBuffer *b, u16 offset, const void *data, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_WRITE_AT, caller)) {
        return 0;
    }
    bbuf_seg_check(b->chain, caller);
    bbuf_chain_write_at(b->chain, data, n, offset);
    return 1;
}

u16 bbuf_write_at_raw(ByteBuffer *b, const void *data, u16 n, u16 offset) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_WRITE_AT_RAW, caller)) {
        return 0;
    }
    bbuf_seg_check(b->chain, caller);
    return bbuf_chain_write_at(b->chain, data, n, offset);
}

u16 bbuf_peek(ByteBuffer *b, u16 offset, void *out, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_PEEK, caller)) {
        return 0;
    }
    bbuf_seg_check(b->chain, caller);
    return bbuf_chain_read_at(b->chain, out, n, offset);
}

u16 bbuf_peek_at(ByteBuffer *b, void *out, u16 n, u16 offset) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_PEEK_AT, caller)) {
        return 0;
    }
    bbuf_seg_check(b->chain, caller);
    return bbuf_chain_read_at(b->chain, out, n, offset);
}

int bbuf_write_u16s_at(ByteBuffer *b, u16 offset, const u16 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_WRITE_U16S_AT, caller)) {
        return 0;
    }
    if (u32{offset} + nbytes > bbuf_total(b, caller)) {
        return 0;
    }
    bbuf_put_words(b, offset, words, nbytes, caller);
    return 1;
}

u16 bbuf_peek_u16s_at(ByteBuffer *b, u16 offset, u16 *words, u16 nbytes) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_PEEK_U16S_AT, caller)) {
        return 0;
    }
    if (offset > bbuf_total(b, caller)) {
        return 0;
    }
    return bbuf_get_words(b, offset, words, nbytes, caller);
}

int bbuf_remove(ByteBuffer *b, u16 offset, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_REMOVE, caller)) {
        return 0;
    }
    const u16 total = bbuf_total(b, caller);
    BufferSegment *first = b->chain;
    const u32 end = u32{offset} + n;
    if (end > total || end > first->seg_len) {
        return 0;
    }
    if (n == 0) {
        return 1;  // nothing removed, nothing moved: the buffer stays as it is
    }
    if (first->owner == BBUF_READ_ONLY) {
        fatal(0, 0, caller);
    }
    std::memmove(first->data + offset, first->data + end, first->seg_len - end);
    b->unread = bbuf_sat_sub(b->unread, n);
    b->write_pos = bbuf_sat_sub(b->write_pos == 0 ? total : b->write_pos, n);
    if (b->read_pos > b->write_pos) {
        b->read_pos = b->write_pos;
    }
    return 1;
}

int bbuf_cut_end(ByteBuffer *b, u16 n) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_REMOVE, caller)) {
        return 0;
    }
    const u16 total = bbuf_total(b, caller);
    BufferSegment *only = b->chain;
    if (n > total || only->next != nullptr) {
        return 0;
    }
    const u16 end = static_cast<u16>(total - n);
    only->seg_len = end;
    only->chain_len = end;
    b->write_pos = std::min(b->write_pos, end);
    b->read_pos = std::min(b->read_pos, end);
    b->unread = std::min(b->unread, static_cast<u16>(end - b->read_pos));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Queries and setters.

u16 bbuf_size(const ByteBuffer *b) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_SIZE, caller)) {
        return 0;
    }
    return bbuf_total(b, caller);
}

u16 bbuf_unread(const ByteBuffer *b) {
    if (bbuf_null(b, BBUF_EVLOG_UNREAD, __builtin_return_address(0))) {
        return 0;
    }
    return b->unread;
}

u16 bbuf_read_pos(const ByteBuffer *b) {
    if (bbuf_null(b, BBUF_EVLOG_READ_POS, __builtin_return_address(0))) {
        return 0;
    }
    return b->read_pos;
}

static int bbuf_set(ByteBuffer *b, u16 ByteBuffer::*field, u16 value, s32 line,
                    const void *caller) {
    if (bbuf_null(b, line, caller)) {
        return 0;
    }
    if (value > bbuf_total(b, caller)) {
        return 0;
    }
    b->*field = value;
    return 1;
}

int bbuf_set_read_pos(ByteBuffer *b, u16 value) {
    return bbuf_set(b, &ByteBuffer::read_pos, value, BBUF_EVLOG_SET_READ_POS,
                    __builtin_return_address(0));
}

int bbuf_set_write_pos(ByteBuffer *b, u16 value) {
    return bbuf_set(b, &ByteBuffer::write_pos, value, BBUF_EVLOG_SET_WRITE_POS,
                    __builtin_return_address(0));
}

int bbuf_set_unread(ByteBuffer *b, u16 value) {
    return bbuf_set(b, &ByteBuffer::unread, value, BBUF_EVLOG_SET_UNREAD,
                    __builtin_return_address(0));
}

u32 bbuf_validate(const ByteBuffer *b, int deep, u32 value) {
    const void *caller = __builtin_return_address(0);
    if (bbuf_null(b, BBUF_EVLOG_VALIDATE, caller)) {
        return value;
    }
    bbuf_seg_check(b->chain, caller);
    if (deep) {
        for (const BufferSegment *seg = b->chain; seg != nullptr; seg = seg->next) {
            bbuf_seg_check(seg, caller);
            const u32 rest = seg->next != nullptr ? seg->next->chain_len : 0;
            if (seg->chain_len != seg->seg_len + rest) {
                fatal(seg->chain_len, seg->seg_len + rest, caller);
            }
        }
    }
    return value;
}
