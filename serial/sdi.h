// serial/sdi.h: the serial data interface's state as other subsystems ask it.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// 1 while the serial data interface is active (it then wants every received P25 unit).
u32 sdi_is_active(void);
