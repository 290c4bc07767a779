// BaseLibrary/bitset.cpp
#include "BaseLibrary/bitset.h"

#include "platform/kernel/kernel.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"

u16 *bits_alloc(u32 nbits) {
    const u32 words = nbits / 16 + (nbits % 16 != 0);
    return static_cast<u16 *>(mem_calloc(words, sizeof(u16)));
}

void bits_set(u16 *bits, u32 n) { bits[n / 16] = static_cast<u16>(bits[n / 16] | 1u << (n % 16)); }

void bits_clear(u16 *bits, u32 n) {
    bits[n / 16] = static_cast<u16>(bits[n / 16] & ~(1u << (n % 16)));
}

int bits_test(const u16 *bits, u32 n) { return (bits[n / 16] >> (n % 16)) & 1; }

u32 bits_find(const u16 *bits, u32 start, u32 count, int find_set) {
    if (count == 0) {
        return 0;
    }
    const u16 skip = find_set ? 0x0000 : 0xFFFF;  // a word with nothing to find
    u32 n = start;
    while (n < count) {
        if (n % 16 == 0 && bits[n / 16] == skip) {
            n += 16;
            continue;
        }
        if (bits_test(bits, n) == (find_set ? 1 : 0)) {
            return n;
        }
        ++n;
    }
    return count;
}

u32 idpool_init(IdPool *pool, u32 size, IdPoolHook on_first, IdPoolHook on_empty) {
    if (size > IDPOOL_MAX) {
        evlog_record(IDPOOL_EVLOG_SIZE, __builtin_return_address(0), size, IDPOOL_MAX);
        size = IDPOOL_MAX;
    }
    pool->busy = 0;
    pool->size = size;
    pool->on_first = on_first;
    pool->on_empty = on_empty;
    if (on_empty != nullptr) {
        on_empty();
    }
    return size;
}

void idpool_disable(IdPool *pool) { pool->size = 0; }

s32 idpool_alloc(IdPool *pool) {
    KIntrGuard masked;
    if (pool->size > IDPOOL_MAX) {
        return -1;
    }
    for (u32 i = 0; i < pool->size; ++i) {
        const u32 bit = 1u << i;
        if ((pool->busy & bit) != 0) {
            continue;
        }
        const bool was_empty = pool->busy == 0;
        pool->busy |= bit;
        if (was_empty && pool->on_first != nullptr) {
            pool->on_first();
        }
        return static_cast<s32>(i);
    }
    return -1;
}

void idpool_free(IdPool *pool, u32 id) {
    KIntrGuard masked;
    if (id > 31 || id >= pool->size || (pool->busy & 1u << id) == 0) {
        return;
    }
    pool->busy &= ~(1u << id);
    if (pool->busy == 0 && pool->on_empty != nullptr) {
        pool->on_empty();
    }
}
