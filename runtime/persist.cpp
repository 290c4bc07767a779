// runtime/persist.cpp
#include "runtime/persist.h"

// MINIMAL BODY until the RAM client store is built: nothing is kept.
void persist_start(bool keep) {}

// MINIMAL BODY until the RAM client store is built: no client has a block.
void *persist_open(const char *name, u32 *size, bool *zeroed) {
    *size = 0;
    *zeroed = true;
    return nullptr;
}
