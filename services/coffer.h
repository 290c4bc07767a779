// services/coffer.h: the call offers of the P25 application.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// 1 while a call offer of kind 5 is open.
u32 coffer_offered_kind5(void);
