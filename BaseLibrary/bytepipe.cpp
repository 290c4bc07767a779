// BaseLibrary/bytepipe.cpp
#include "BaseLibrary/bytepipe.h"

#include <cstring>

#include "hooks/fatal.h"

static void pipe_require(bool ok, u32 a, u32 b, const void *caller) {
    if (!ok) {
        fatal(a, b, caller);
    }
}

static void pipe_check(const BytePipe *pipe, const void *caller) {
    pipe_require(pipe->storage != nullptr, 0, 0, caller);
    pipe_require(pipe->size > pipe->threshold, pipe->size, pipe->threshold, caller);
    pipe_require(pipe->threshold > 0, pipe->threshold, 0, caller);
    pipe_require(pipe->write_index >= pipe->read_index, pipe->write_index, pipe->read_index,
                 caller);
    pipe_require(pipe->write_index <= pipe->size, pipe->write_index, pipe->size, caller);
    const u32 free_space = pipe->size - (pipe->write_index - pipe->read_index);
    pipe_require(free_space >= pipe->threshold, free_space, pipe->threshold, caller);
}

void rbuf_pipe_check(const BytePipe *pipe) { pipe_check(pipe, __builtin_return_address(0)); }

void rbuf_pipe_init(BytePipe *pipe, u8 *storage, u32 threshold, u32 size) {
    pipe->size = size;
    pipe->threshold = threshold != 0 ? threshold : size / 3;
    pipe->read_index = 0;
    pipe->write_index = 0;
    pipe->storage = storage;
    kmutex_init(&pipe->consumer_lock);
    kmutex_init(&pipe->producer_lock);
    kcond_init(&pipe->space, &pipe->consumer_lock);
    pipe_check(pipe, __builtin_return_address(0));
}

u8 *rbuf_pipe_reserve(BytePipe *pipe, u32 *room) {
    const void *caller = __builtin_return_address(0);
    kmutex_lock(&pipe->consumer_lock);
    kmutex_lock(&pipe->producer_lock);
    if (pipe->read_index == pipe->write_index) {
        pipe->read_index = 0;
        pipe->write_index = 0;
        *room = pipe->size;
    } else {
        *room = pipe->size - pipe->write_index;
        while (*room < pipe->threshold) {
            const u32 free_space = pipe->size - (pipe->write_index - pipe->read_index);
            if (free_space >= pipe->threshold) {
                // Enough space in all, but not at the end: the waiting bytes move to the start.
                const u32 waiting = pipe->write_index - pipe->read_index;
                std::memmove(pipe->storage, pipe->storage + pipe->read_index, waiting);
                pipe->write_index = waiting;
                pipe->read_index = 0;
                *room = pipe->size - pipe->write_index;
                pipe_require(*room >= pipe->threshold, *room, pipe->threshold, caller);
                pipe_require(*room == free_space, *room, free_space, caller);
                break;
            }
            kmutex_unlock(&pipe->producer_lock);
            pipe_require(kcond_wait(&pipe->space), 0, 0, caller);  // releases the consumer lock
            kmutex_lock(&pipe->producer_lock);
        }
    }
    pipe_check(pipe, caller);
    kmutex_unlock(&pipe->producer_lock);
    kmutex_unlock(&pipe->consumer_lock);
    kmutex_lock(&pipe->producer_lock);
    return pipe->storage + pipe->write_index;
}

void rbuf_pipe_consume(BytePipe *pipe, u32 n) {
    const void *caller = __builtin_return_address(0);
    pipe_require(n <= pipe->write_index - pipe->read_index, n,
                 pipe->write_index - pipe->read_index, caller);
    pipe->read_index += n;
    if (pipe->size - (pipe->write_index - pipe->read_index) >= pipe->threshold) {
        kcond_signal(&pipe->space);
    }
    kmutex_unlock(&pipe->consumer_lock);
}

u32 rbuf_pipe_count(BytePipe *pipe) {
    KMutexGuard guard(pipe->consumer_lock);
    return pipe->write_index - pipe->read_index;
}

u32 rbuf_pipe_space(BytePipe *pipe) {
    KMutexGuard guard(pipe->producer_lock);
    return pipe->size - (pipe->write_index - pipe->read_index);
}

void rbuf_pipe_reset(BytePipe *pipe) {
    KMutexGuard consumer(pipe->consumer_lock);
    KMutexGuard producer(pipe->producer_lock);
    pipe->read_index = 0;
    pipe->write_index = 0;
}

void rbuf_pipe_destroy(BytePipe *pipe) {
    const void *caller = __builtin_return_address(0);
    pipe_check(pipe, caller);
    kcond_destroy(&pipe->space);
    kmutex_destroy(&pipe->producer_lock);
    kmutex_destroy(&pipe->consumer_lock);
    pipe_check(pipe, caller);
    pipe->size = 0;
    pipe->read_index = RBUF_PIPE_DEAD_INDEX;
    pipe->write_index = RBUF_PIPE_DEAD_INDEX;
}
