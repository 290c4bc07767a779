// services/sproc.h: the admission of service procedures (five procedure slots) and their end.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Ends every procedure (flag 0: the call offer ends with reason 2, else 1); whether anything was
// cancelled or active.
u32 sproc_cancel_all(u32 flag);
