// platform/libc/libc_heap.cpp: first fit over an address-ordered free list in one fixed region.
//
// Every block starts with a 16-byte header: its whole size (header included, a multiple of 16)
// and a tag. A live block's tag is LIBC_CHUNK_LIVE ^ size, so a pointer that is not a live
// block (never handed out, or freed already) is caught on free. A free block's tag word holds
// the next free block. Free blocks are kept in address order, so a freed block merges with a
// free neighbour on either side at once, and the lowest block that fits is the one taken.
#include "platform/libc/libc_heap.h"

#include <cstring>

#include "platform/kernel/kernel.h"

namespace {

constexpr size_t LIBC_HEADER_BYTES = 16;
constexpr size_t LIBC_MIN_CHUNK_BYTES = 32;      // a header and 16 payload bytes
constexpr size_t LIBC_GROW_BYTES = size_t{64} << 10;  // the arena grows in steps of 64 KB
constexpr size_t LIBC_CHUNK_LIVE = 0x4C494245u;  // "LIBE"

struct LibcChunk {
    size_t bytes;     // whole block, header included
    uintptr_t tag;    // live: LIBC_CHUNK_LIVE ^ bytes; free: the next free block
};
static_assert(sizeof(LibcChunk) == LIBC_HEADER_BYTES);

alignas(64) u8 g_region[LIBC_HEAP_REGION_BYTES];
u8 *g_top = nullptr;            // the region's top; null until the first call
LibcChunk *g_free = nullptr;    // the free list, in address order
size_t g_arena_bytes = 0;
size_t g_used_bytes = 0;
size_t g_used_blocks = 0;

u8 *region_end() { return g_region + LIBC_HEAP_REGION_BYTES; }

// A new start forgets the old blocks and wipes what they held, so a pointer kept from before
// finds no valid object there (a test process starts the board many times).
void heap_reset() {
    if (g_top != nullptr && g_top > g_region) {
        std::memset(g_region, 0, static_cast<size_t>(g_top - g_region));
    }
    g_top = g_region;
    g_free = nullptr;
    g_arena_bytes = 0;
    g_used_bytes = 0;
    g_used_blocks = 0;
}

void heap_ready() {
    if (g_top == nullptr) {
        heap_reset();
    }
}

u8 *chunk_end(LibcChunk *c) { return reinterpret_cast<u8 *>(c) + c->bytes; }
LibcChunk *chunk_next_free(const LibcChunk *c) { return reinterpret_cast<LibcChunk *>(c->tag); }
void chunk_set_next_free(LibcChunk *c, LibcChunk *next) {
    c->tag = reinterpret_cast<uintptr_t>(next);
}
void *chunk_payload(LibcChunk *c) { return reinterpret_cast<u8 *>(c) + LIBC_HEADER_BYTES; }

void chunk_mark_live(LibcChunk *c) {
    c->tag = LIBC_CHUNK_LIVE ^ c->bytes;
    g_used_bytes += c->bytes;
    ++g_used_blocks;
}

// The block size that holds bytes; false when no block that large fits in the region.
bool chunk_bytes_for(size_t bytes, size_t *out) {
    if (bytes > LIBC_HEAP_REGION_BYTES) {
        return false;
    }
    size_t need = (bytes + LIBC_HEAP_ALIGN - 1) / LIBC_HEAP_ALIGN * LIBC_HEAP_ALIGN;
    need += LIBC_HEADER_BYTES;
    *out = need < LIBC_MIN_CHUNK_BYTES ? LIBC_MIN_CHUNK_BYTES : need;
    return true;
}

// The live block of p; a test failure when p is not one.
LibcChunk *chunk_of(const void *p, const char *what) {
    const u8 *b = static_cast<const u8 *>(p);
    if (b < g_region + LIBC_HEADER_BYTES || b >= g_top ||
        reinterpret_cast<uintptr_t>(b) % LIBC_HEAP_ALIGN != 0) {
        kernel_fail(what);
    }
    LibcChunk *c = reinterpret_cast<LibcChunk *>(const_cast<u8 *>(b) - LIBC_HEADER_BYTES);
    if (c->tag != (LIBC_CHUNK_LIVE ^ c->bytes) || c->bytes < LIBC_MIN_CHUNK_BYTES ||
        c->bytes > static_cast<size_t>(g_top - reinterpret_cast<u8 *>(c))) {
        kernel_fail(what);
    }
    return c;
}

// Puts a block into the free list at its address and merges it with free neighbours.
void free_insert(LibcChunk *c) {
    LibcChunk *prev = nullptr;
    LibcChunk *next = g_free;
    while (next != nullptr && next < c) {
        prev = next;
        next = chunk_next_free(next);
    }
    if (prev != nullptr && chunk_end(prev) == reinterpret_cast<u8 *>(c)) {
        prev->bytes += c->bytes;
        c = prev;
    } else if (prev != nullptr) {
        chunk_set_next_free(prev, c);
    } else {
        g_free = c;
    }
    if (next != nullptr && chunk_end(c) == reinterpret_cast<u8 *>(next)) {
        c->bytes += next->bytes;
        next = chunk_next_free(next);
    }
    chunk_set_next_free(c, next);
}

// Takes the free block c (whose list predecessor is prev) for a block of need bytes; the rest,
// when it makes a block of its own, stays free in c's place.
LibcChunk *free_take(LibcChunk *prev, LibcChunk *c, size_t need) {
    LibcChunk *after = chunk_next_free(c);
    if (c->bytes - need >= LIBC_MIN_CHUNK_BYTES) {
        LibcChunk *rest = reinterpret_cast<LibcChunk *>(reinterpret_cast<u8 *>(c) + need);
        rest->bytes = c->bytes - need;
        chunk_set_next_free(rest, after);
        after = rest;
        c->bytes = need;
    }
    if (prev != nullptr) {
        chunk_set_next_free(prev, after);
    } else {
        g_free = after;
    }
    chunk_mark_live(c);
    return c;
}

// Gives the tail of live block c beyond need bytes back to the free list.
void chunk_trim(LibcChunk *c, size_t need) {
    if (c->bytes - need < LIBC_MIN_CHUNK_BYTES) {
        return;
    }
    LibcChunk *rest = reinterpret_cast<LibcChunk *>(reinterpret_cast<u8 *>(c) + need);
    rest->bytes = c->bytes - need;
    c->bytes = need;
    c->tag = LIBC_CHUNK_LIVE ^ c->bytes;
    g_used_bytes -= rest->bytes;
    free_insert(rest);
}

void *sbrk_locked(ptrdiff_t delta) {
    heap_ready();
    const size_t room_up = static_cast<size_t>(region_end() - g_top);
    const size_t room_down = static_cast<size_t>(g_top - g_region);
    // -(delta + 1) is the size of a negative delta less one, without overflow at its minimum.
    if ((delta >= 0 && static_cast<size_t>(delta) > room_up) ||
        (delta < 0 && static_cast<size_t>(-(delta + 1)) >= room_down)) {
        return reinterpret_cast<void *>(-1);
    }
    u8 *old = g_top;
    g_top += delta;
    return old;
}

// Takes more of the region for the arena so that a block of need bytes fits; false when the
// region has no room for it.
bool arena_grow(size_t need) {
    // A free block that ends at the top grows in place, so only the difference is needed.
    LibcChunk *last = g_free;
    while (last != nullptr && chunk_next_free(last) != nullptr) {
        last = chunk_next_free(last);
    }
    size_t want = need;
    if (last != nullptr && chunk_end(last) == g_top) {
        want = need - last->bytes;
    }
    size_t step = (want + LIBC_GROW_BYTES - 1) / LIBC_GROW_BYTES * LIBC_GROW_BYTES;
    if (step > static_cast<size_t>(region_end() - g_top)) {
        step = want;  // the last of the region, to the byte
    }
    void *got = sbrk_locked(static_cast<ptrdiff_t>(step));
    if (got == reinterpret_cast<void *>(-1)) {
        return false;
    }
    LibcChunk *c = static_cast<LibcChunk *>(got);
    c->bytes = step;
    g_arena_bytes += step;
    free_insert(c);
    return true;
}

LibcChunk *malloc_locked(size_t bytes) {
    heap_ready();
    size_t need = 0;
    if (!chunk_bytes_for(bytes, &need)) {
        return nullptr;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        LibcChunk *prev = nullptr;
        for (LibcChunk *c = g_free; c != nullptr; prev = c, c = chunk_next_free(c)) {
            if (c->bytes >= need) {
                return free_take(prev, c, need);
            }
        }
        if (attempt == 0 && !arena_grow(need)) {
            return nullptr;
        }
    }
    return nullptr;
}

void free_locked(LibcChunk *c) {
    g_used_bytes -= c->bytes;
    --g_used_blocks;
    free_insert(c);
}

// Grows live block c in place to need bytes when the block right after it is free and large
// enough.
bool chunk_grow_in_place(LibcChunk *c, size_t need) {
    LibcChunk *prev = nullptr;
    LibcChunk *n = g_free;
    while (n != nullptr && reinterpret_cast<u8 *>(n) < chunk_end(c)) {
        prev = n;
        n = chunk_next_free(n);
    }
    if (n == nullptr || reinterpret_cast<u8 *>(n) != chunk_end(c) || c->bytes + n->bytes < need) {
        return false;
    }
    LibcChunk *after = chunk_next_free(n);
    if (prev != nullptr) {
        chunk_set_next_free(prev, after);
    } else {
        g_free = after;
    }
    g_used_bytes += n->bytes;
    c->bytes += n->bytes;
    c->tag = LIBC_CHUNK_LIVE ^ c->bytes;
    chunk_trim(c, need);
    return true;
}

}  // namespace

void libc_heap_init(void) {
    KSchedGuard guard;
    heap_reset();
}

void *libc_malloc(size_t bytes) {
    KSchedGuard guard;
    LibcChunk *c = malloc_locked(bytes);
    return c != nullptr ? chunk_payload(c) : nullptr;
}

void libc_free(void *p) {
    if (p == nullptr) {
        return;
    }
    KSchedGuard guard;
    heap_ready();
    free_locked(chunk_of(p, "libc_free: not a live block of the heap"));
}

void *libc_realloc(void *p, size_t bytes) {
    if (p == nullptr) {
        return libc_malloc(bytes);
    }
    if (bytes == 0) {
        libc_free(p);
        return nullptr;
    }
    KSchedGuard guard;
    heap_ready();
    LibcChunk *c = chunk_of(p, "libc_realloc: not a live block of the heap");
    size_t need = 0;
    if (!chunk_bytes_for(bytes, &need)) {
        return nullptr;
    }
    if (need <= c->bytes) {
        chunk_trim(c, need);
        return p;
    }
    if (chunk_grow_in_place(c, need)) {
        return p;
    }
    LibcChunk *n = malloc_locked(bytes);
    if (n == nullptr) {
        return nullptr;
    }
    std::memcpy(chunk_payload(n), p, c->bytes - LIBC_HEADER_BYTES);
    free_locked(c);
    return chunk_payload(n);
}

void *libc_calloc(size_t count, size_t bytes) {
    size_t total = 0;
    if (__builtin_mul_overflow(count, bytes, &total)) {
        return nullptr;
    }
    void *p = libc_malloc(total);
    if (p != nullptr) {
        std::memset(p, 0, total);
    }
    return p;
}

void *libc_memalign(size_t align, size_t bytes) {
    if (align == 0 || (align & (align - 1)) != 0) {
        return nullptr;
    }
    if (align <= LIBC_HEAP_ALIGN) {
        return libc_malloc(bytes);
    }
    size_t need = 0;
    if (align > LIBC_HEAP_REGION_BYTES || !chunk_bytes_for(bytes, &need)) {
        return nullptr;
    }
    KSchedGuard guard;
    // Room for the block, the way to the next aligned address and a free block in front of it.
    LibcChunk *c = malloc_locked(bytes + align + LIBC_MIN_CHUNK_BYTES);
    if (c == nullptr) {
        return nullptr;
    }
    uintptr_t payload = reinterpret_cast<uintptr_t>(chunk_payload(c));
    uintptr_t aligned = (payload + align - 1) & ~(align - 1);
    if (aligned != payload && aligned - payload < LIBC_MIN_CHUNK_BYTES) {
        aligned += align;  // the part in front must make a free block of its own
    }
    size_t lead = aligned - payload;
    if (lead != 0) {
        LibcChunk *a = reinterpret_cast<LibcChunk *>(reinterpret_cast<u8 *>(c) + lead);
        a->bytes = c->bytes - lead;
        a->tag = LIBC_CHUNK_LIVE ^ a->bytes;
        c->bytes = lead;
        g_used_bytes -= lead;
        free_insert(c);
        c = a;
    }
    chunk_trim(c, need);
    return chunk_payload(c);
}

size_t libc_usable_size(const void *p) {
    if (p == nullptr) {
        return 0;
    }
    KSchedGuard guard;
    heap_ready();
    return chunk_of(p, "libc_usable_size: not a live block of the heap")->bytes - LIBC_HEADER_BYTES;
}

void *libc_sbrk(ptrdiff_t delta) {
    KSchedGuard guard;
    return sbrk_locked(delta);
}

void libc_heap_stats(LibcHeapStats *out) {
    KSchedGuard guard;
    heap_ready();
    LibcHeapStats s{};
    s.region_bytes = LIBC_HEAP_REGION_BYTES;
    s.top_bytes = static_cast<size_t>(g_top - g_region);
    s.arena_bytes = g_arena_bytes;
    s.used_bytes = g_used_bytes;
    s.used_blocks = g_used_blocks;
    for (LibcChunk *c = g_free; c != nullptr; c = chunk_next_free(c)) {
        s.free_bytes += c->bytes;
        ++s.free_blocks;
        if (c->bytes > s.largest_free_bytes) {
            s.largest_free_bytes = c->bytes;
        }
    }
    *out = s;
}
