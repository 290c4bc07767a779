// bluetooth/bt_pool.h: the Bluetooth kit's memory pool, a bump allocator over one static region
// of BT_POOL_BYTES. The kit builds its own heap inside it; blocks are never returned one by one,
// only the whole pool at the kit's reset. system/ registers bt_pool_free_if_owned with the checked
// heap's release operators (hooks/heap.h: mem_set_pool_owner), so an object the kit made in its
// pool and ended through mem_delete goes back to the kit and never touches the checked heap.
//
// Calls: the kit's threads and the BLUETOOTH_MAIN task (the kit serialises its allocations);
// bt_pool_free_if_owned from any task. Failures: the pool exhausted, or a pointer checked that
// lies outside it, are fatal (our own kit's misuse).
#pragma once
#include "platform/kernel/kernel.h"
#include "platform/types.h"

// The board sets 393,216 bytes aside. The kit's thread stacks come out of it, and the host
// reserves every stack at KSTACK_HOST_FACTOR times its board size: the pool holds the board's
// figure at the ordinary factor (16) and grows with a sanitizer build's larger one.
constexpr u32 BT_POOL_BYTES = static_cast<u32>(393216u * (KSTACK_HOST_FACTOR / 16u));

// Fill pointer := the start of the pool (the kit's init and reset hooks).
void bt_pool_reset(void);
// size rounded up to a multiple of 8; fatal (size, bytes used) past the end.
void *bt_pool_alloc(u32 size);
// p when it lies in the pool, else fatal.
void *bt_pool_check(void *p);
// Releases p to the kit's heap and answers nonzero when p lies in the pool; 0 (p untouched)
// otherwise.
int bt_pool_free_if_owned(void *p);
// Gives the kit the pool hooks.
void bt_pool_install(void);
// Bytes taken since the last reset.
u32 bt_pool_used(void);
