// BaseLibrary/ringbuffer.cpp
#include "BaseLibrary/ringbuffer.h"

#include <algorithm>
#include <cstring>

#include "hooks/fatal.h"
#include "hooks/heap.h"

constexpr u16 RBUF_MAX_BYTES = 0xFFFE;

static void rbuf_check_or_fatal(const RingBuffer *r, const void *caller) {
    const u32 code = rbuf_check(r);
    if (code != RBUF_OK) {
        fatal(0, code, caller);
    }
}

RingBuffer *rbuf_create(u16 size) {
    if (size > RBUF_MAX_BYTES) {
        fatal(size, RBUF_MAX_BYTES, __builtin_return_address(0));
    }
    const u16 capacity = static_cast<u16>(size + 1);
    RingBuffer *r = mem_new<RingBuffer>();
    r->capacity = capacity;
    r->write_index = 0;
    r->read_index = 0;
    r->storage = static_cast<u8 *>(mem_alloc(capacity));
    return r;
}

u32 rbuf_check(const RingBuffer *r) {
    if (r == nullptr) {
        return RBUF_ERR_NULL;
    }
    if (r->storage == nullptr) {
        return RBUF_ERR_STORAGE;
    }
    if (r->write_index > r->capacity) {
        return RBUF_ERR_WRITE_INDEX;
    }
    if (r->read_index > r->capacity) {
        return RBUF_ERR_READ_INDEX;
    }
    return RBUF_OK;
}

static u16 rbuf_count_checked(const RingBuffer *r, const void *caller) {
    rbuf_check_or_fatal(r, caller);
    if (r->read_index > r->write_index) {
        return static_cast<u16>(r->capacity + r->write_index - r->read_index);
    }
    return static_cast<u16>(r->write_index - r->read_index);
}

u16 rbuf_count(const RingBuffer *r) { return rbuf_count_checked(r, __builtin_return_address(0)); }

u16 rbuf_space(const RingBuffer *r) {
    const u16 count = rbuf_count_checked(r, __builtin_return_address(0));
    return static_cast<u16>(r->capacity - 1 - count);
}

int rbuf_is_empty(const RingBuffer *r) {
    rbuf_check_or_fatal(r, __builtin_return_address(0));
    return r->write_index == r->read_index ? 1 : 0;
}

// The first piece of n bytes from index (the capacity counting as 0) runs to the end of the
// storage at most; the second continues at index 0.
struct RbufPieces {
    u16 start;
    u16 first;
    u16 second;
    u16 end;  // the index after the last byte
};

static RbufPieces rbuf_pieces(const RingBuffer *r, u16 index, u16 n) {
    if (index == r->capacity) {
        index = 0;
    }
    const u16 first = std::min<u16>(n, static_cast<u16>(r->capacity - index));
    const u16 second = static_cast<u16>(n - first);
    return {index, first, second, second != 0 ? second : static_cast<u16>(index + first)};
}

u16 rbuf_write(RingBuffer *r, const void *data, u16 len) {
    const void *caller = __builtin_return_address(0);
    const u16 count = rbuf_count_checked(r, caller);
    const u16 n = std::min<u16>(len, static_cast<u16>(r->capacity - 1 - count));
    if (n != 0) {
        const u8 *in = static_cast<const u8 *>(data);
        const RbufPieces p = rbuf_pieces(r, r->write_index, n);
        std::memcpy(r->storage + p.start, in, p.first);
        std::memcpy(r->storage, in + p.first, p.second);
        r->write_index = p.end;
    }
    rbuf_check_or_fatal(r, caller);
    return n;
}

u16 rbuf_read(RingBuffer *r, void *out, u16 len) {
    const void *caller = __builtin_return_address(0);
    const u16 n = std::min<u16>(len, rbuf_count_checked(r, caller));
    if (n != 0) {
        u8 *to = static_cast<u8 *>(out);
        const RbufPieces p = rbuf_pieces(r, r->read_index, n);
        std::memcpy(to, r->storage + p.start, p.first);
        std::memcpy(to + p.first, r->storage, p.second);
        r->read_index = p.end;
    }
    rbuf_check_or_fatal(r, caller);
    return n;
}

void rbuf_clear(RingBuffer *r) {
    const void *caller = __builtin_return_address(0);
    rbuf_check_or_fatal(r, caller);
    r->write_index = 0;
    r->read_index = 0;
    rbuf_check_or_fatal(r, caller);
}

void rbuf_destroy(RingBuffer *r) {
    rbuf_check_or_fatal(r, __builtin_return_address(0));
    mem_free(r->storage);
    mem_delete(r);
}
