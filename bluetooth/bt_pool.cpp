// bluetooth/bt_pool.cpp
#include "bluetooth/bt_pool.h"

// MINIMAL BODY until bluetooth/ is built: the stack has no pool yet, so no pointer is its own.
int bt_pool_free_if_owned(void *) { return 0; }
