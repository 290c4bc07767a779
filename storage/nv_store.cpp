// storage/nv_store.cpp
#include "storage/nv_store.h"

// MINIMAL BODY until storage/ is built: there is no item store; nothing is loaded.
void nv_load(bool reset) {}

// MINIMAL BODY until storage/ is built: the session is counted nowhere.
bool nv_begin(void) {
    return true;
}

// MINIMAL BODY until storage/ is built: there is nothing to write back.
void nv_end(NvCompletion *completion) {}
