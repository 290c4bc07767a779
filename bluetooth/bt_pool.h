// bluetooth/bt_pool.h: the Bluetooth stack's own memory pool, as the checked heap's release
// operators see it (hooks/heap.h: mem_set_pool_owner). system/ registers bt_pool_free_if_owned
// at start, so an object the stack made in its pool and ends through mem_delete goes back to the
// pool and never touches the checked heap.
//
// Calls: any task (the release operators run wherever an object ends).
#pragma once

// Releases p and answers nonzero when p lies in the pool; 0 (p untouched) otherwise.
int bt_pool_free_if_owned(void *p);
