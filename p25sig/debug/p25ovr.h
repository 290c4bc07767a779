// p25sig/debug/p25ovr.h: the trunking link-control override of the console: while it is on, the
// hunt and the scans leave the channel to the console's commands.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// 1 while the override is on.
u32 p25ovr_is_on(void);
