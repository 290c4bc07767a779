// platform/libc/libc_heap.h: the C library's allocator, the layer under the firmware's checked
// heap. On the board the C library's allocator grows its arena inside one fixed RAM region with
// sbrk, under the scheduler lock. The host C library has no such hook, so this is our own small
// allocator over one fixed region of static storage: first fit over an address-ordered free
// list, neighbours coalesced on free, every block 16-byte aligned.
//
// Region size: LIBC_HEAP_REGION_BYTES = 32 MB. The board gives its heap what is left of its
// 8 MB RAM; on the host every pointer takes 8 bytes instead of 4, the blocks' headers are twice
// as large, and stacks taken from the heap are KSTACK_HOST_FACTOR times their board size, so the
// region is four times the board's whole RAM. Static storage that is never touched costs no host
// memory.
//
// Calls: any kernel thread, DSR or alarm function, and the controller context (tests): every
// call runs under the scheduler lock (ksched_lock), so it never blocks and never switches
// threads. Host threads other than the kernel's never call it.
// Misuse (freeing a pointer that is not a live block, or freeing it twice) is a test failure
// (kernel_fail), as the firmware's own checked heap above never does it.
#pragma once
#include "platform/types.h"

constexpr size_t LIBC_HEAP_REGION_BYTES = size_t{32} << 20;
constexpr size_t LIBC_HEAP_ALIGN = 16;

// Forgets every block, wipes the bytes they held and sets the region's top back to its start.
// Blocks handed out before are dead afterwards. The first allocation of a process does it by itself.
void libc_heap_init(void);

void *libc_malloc(size_t bytes);               // null when the region is exhausted
void libc_free(void *p);                       // null is ignored
void *libc_realloc(void *p, size_t bytes);     // contents kept up to the smaller size; null on
                                               // failure, p then stays valid; bytes 0 frees p
void *libc_calloc(size_t count, size_t bytes); // zeroed; null when count * bytes overflows
void *libc_memalign(size_t align, size_t bytes);  // align: a power of two; null otherwise
size_t libc_usable_size(const void *p);        // bytes the block may hold; 0 for null

// Moves the region's top by delta bytes and returns the old top; (void *)-1 when the top would
// pass the region's end or fall below its start. The allocator takes its arena through here
// too, so memory obtained by another caller is never handed out as a block.
void *libc_sbrk(ptrdiff_t delta);

struct LibcHeapStats {
    size_t region_bytes;     // LIBC_HEAP_REGION_BYTES
    size_t top_bytes;        // the region's top above its start (all sbrk callers)
    size_t arena_bytes;      // what the allocator took with sbrk
    size_t used_bytes;       // live blocks, headers included
    size_t used_blocks;
    size_t free_bytes;       // free blocks in the arena, headers included
    size_t free_blocks;
    size_t largest_free_bytes;  // the largest free block, header included
};
void libc_heap_stats(LibcHeapStats *out);
