// services/sproc.h: the admission of service procedures (five procedure slots) and their end.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Ends every procedure (flag 0: the call offer ends with reason 2, else 1); whether anything was
// cancelled or active.
u32 sproc_cancel_all(u32 flag);
// The slot-1 procedure's progress relay: its requester's progress callback gets the priority.
void sproc_slot1_progress(void);
// The two context words of the slot-1 procedure (the UI node and sub-address its requester
// gave); false when slot 1 is empty.
bool sproc_slot1_context(u8 *node, u8 *sub);
// The stored receive-gate flag: 1 when the gate's last report was open.
u32 sproc_gate_open(void);
