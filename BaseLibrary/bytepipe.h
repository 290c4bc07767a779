// BaseLibrary/bytepipe.h: a byte queue between one producer thread and one consumer thread, on
// caller storage, with a wake threshold.
//
// Bytes waiting are storage[read index .. write index); the free space is size - (write index -
// read index); the room a producer can fill at once is size - write index (contiguous at the
// end). The producer reserves contiguous room and blocks until the free space reaches the
// threshold; the consumer wakes it once the free space has reached the threshold again.
//
// Producer:  u32 room; u8 *p = rbuf_pipe_reserve(pipe, &room);   // producer lock held
//            copy n <= room bytes to p; pipe->write_index += n; kmutex_unlock(&pipe->producer_lock);
// Consumer:  kmutex_lock(&pipe->consumer_lock);
//            n <= write_index - read_index bytes are read from storage + read_index;
//            rbuf_pipe_consume(pipe, n);                           // releases the consumer lock
//
// Locks: consumer lock before producer lock. The producer holds only the producer lock between
// reserve and its update of the write index; the consumer holds only the consumer lock between
// reading the indexes and rbuf_pipe_consume. Never reserve from the consumer's own thread (it
// would wait for itself). Calls: kernel threads only (reserve and the locks may block).
// Failures: every inconsistency is fatal, with the two values compared.
#pragma once
#include "platform/kernel/kernel.h"
#include "platform/types.h"

struct BytePipe {
    u32 size;          // bytes of storage
    u32 threshold;     // the wake threshold
    u32 read_index;
    u32 write_index;
    KMutex consumer_lock;  // the consumer while it reads; the producer while it reserves
    KMutex producer_lock;  // the producer from reserve until it has advanced the write index
    KCond space;           // on the consumer lock: the producer waits here for free space
    u8 *storage;           // size bytes, the caller's
};

constexpr u32 RBUF_PIPE_DEAD_INDEX = 0xFFFF;  // both indexes of a destroyed pipe

// Sets up the pipe over storage (kept by the pipe until it is destroyed) of size bytes, with
// the wake threshold (size / 3 when 0), empty; then checks it.
void rbuf_pipe_init(BytePipe *pipe, u8 *storage, u32 threshold, u32 size);
// Returns the write pointer with the contiguous room in *room, WITH THE PRODUCER LOCK HELD.
// An empty pipe starts again at index 0; when the room at the end is below the threshold, waits
// until the free space reaches it and moves the waiting bytes to the start of the storage.
u8 *rbuf_pipe_reserve(BytePipe *pipe, u32 *room);
// Consumer, holding the consumer lock: the read index advances by n; the space condition is
// signalled once the free space is at least the threshold; the consumer lock is released.
void rbuf_pipe_consume(BytePipe *pipe, u32 n);
u32 rbuf_pipe_count(BytePipe *pipe);  // bytes waiting (under the consumer lock)
u32 rbuf_pipe_space(BytePipe *pipe);  // free space (under the producer lock)
void rbuf_pipe_reset(BytePipe *pipe); // both indexes 0, under both locks
// Checks the pipe, destroys its locks and condition, checks again, then size 0 and both indexes
// RBUF_PIPE_DEAD_INDEX, so any later check fails.
void rbuf_pipe_destroy(BytePipe *pipe);
// Fatal unless the storage is set, size > threshold > 0, free space >= threshold and
// read index <= write index <= size.
void rbuf_pipe_check(const BytePipe *pipe);
