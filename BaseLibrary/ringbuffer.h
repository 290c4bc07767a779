// BaseLibrary/ringbuffer.h: a single-owner byte ring of fixed capacity.
//
// A ring created for n bytes holds at most n (one slot of its n + 1 always stays free), so a
// ring holds at most 65,534 bytes. Writes and reads are bounded: they move what fits or what is
// there, wrapping around the end of the storage, and return the count. Every operation checks
// the ring and stops the system (fatal, with the check's code as the second value) when it is
// inconsistent.
//
// Calls: no locking; one task owns a ring, or its caller provides the exclusion.
#pragma once
#include "platform/types.h"

struct RingBuffer {
    u16 capacity;     // size asked for + 1
    u16 write_index;  // may equal capacity after a write that ends at the end of the storage
    u16 read_index;   // the same after a read; counts as 0 for the next operation
    u8 *storage;      // capacity bytes from the checked heap
};

enum : u32 {
    RBUF_OK = 0,
    RBUF_ERR_NULL = 81,         // null ring
    RBUF_ERR_STORAGE = 82,      // no storage
    RBUF_ERR_WRITE_INDEX = 83,  // write index above the capacity
    RBUF_ERR_READ_INDEX = 84,   // read index above the capacity
};

// A ring for size bytes (size at most 65,534; more is fatal), both indexes 0.
RingBuffer *rbuf_create(u16 size);
// RBUF_OK when sound, else one of the RBUF_ERR_ codes.
u32 rbuf_check(const RingBuffer *r);
u16 rbuf_count(const RingBuffer *r);  // bytes stored
u16 rbuf_space(const RingBuffer *r);  // bytes that can still be written
int rbuf_is_empty(const RingBuffer *r);
// Copies min(len, space) bytes in; returns the count.
u16 rbuf_write(RingBuffer *r, const void *data, u16 len);
// Copies min(len, count) bytes out; returns the count.
u16 rbuf_read(RingBuffer *r, void *out, u16 len);
void rbuf_clear(RingBuffer *r);    // empties the ring
void rbuf_destroy(RingBuffer *r);  // frees the storage and the ring (taken)
