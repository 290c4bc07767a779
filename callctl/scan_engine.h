// callctl/scan_engine.h: the scan engine as the receive-audio gate asks it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// 1 while the engine waits on a member (states 4 and 5) whose class does not need qualifying.
u32 scan_in_state_4_or_5_unqualified(void);
