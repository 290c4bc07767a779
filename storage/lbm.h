// storage/lbm.h: the logical block manager: the flash format, its mount and space management.
//
// lbm_mount_wait runs the mount from the DATABASE init hook, handling the task's own deferred
// calls until the mount is done; false when the mount failed (the caller makes that fatal).
#pragma once
#include "platform/types.h"

bool lbm_mount_wait(void);
void lbm_enable_background_erase(void);
