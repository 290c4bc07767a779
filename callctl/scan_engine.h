// callctl/scan_engine.h: the scan engine as the receive-audio gate asks it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// 1 while the engine waits on a member (states 4 and 5) whose class does not need qualifying.
u32 scan_in_state_4_or_5_unqualified(void);
// 1 while the scan engine or the vote scan owns the receiver (the channel is theirs).
u32 scan_owns_receiver(void);
u32 vote_owns_receiver(void);
// 1 while scanning is active (the channel record takes the staged scan values).
u32 scan_is_active(void);
// The scan engine's paused flag, else the vote scan's; the scan engine has an active member, else
// the vote scan has.
u32 scan_is_paused_any(void);
u32 scan_has_active_any(void);
