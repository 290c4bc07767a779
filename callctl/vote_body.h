// callctl/vote_body.h: the vote scan's operations that scan control and the scan engine call.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

u32 vote_is_active(void);
u32 vote_is_paused(void);
u32 vote_has_active(void);
void vote_start(u16 list);
u32 vote_post(u32 machine, u32 event);
void vote_pump(void);
