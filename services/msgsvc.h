// services/msgsvc.h: the message service's PTT block: while a request to an addressed target is
// carried as a CP operation, the PTT is refused.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

void msgsvc_ptt_block_set(u8 flag);
u8 msgsvc_ptt_blocked(void);  // 1 while set
