// storage/lbm.cpp
#include "storage/lbm.h"

// MINIMAL BODY until storage/ is built: there is no block manager, so there is nothing to mount.
bool lbm_mount_wait(void) {
    return true;
}

// MINIMAL BODY until storage/ is built: there is no block manager to erase in the background.
void lbm_enable_background_erase(void) {}
