// features/feat_sysdb.h: what the radio features' system tables answer the radio services.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The level scheme of a system's priority levels: 1 levels up to 15, 2 any level (other answers:
// no scheme).
u32 sysdb_lock_tables(u16 system);
// The emergency module's event (kind, a, b, c, d): an inhibit applied during an emergency.
void feat_emerg_event(u32 kind, u32 a, u32 b, u32 c, u32 d);
