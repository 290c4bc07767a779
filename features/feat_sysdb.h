// features/feat_sysdb.h: what the radio features' system tables answer the radio services.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The level scheme of a system's priority levels: 1 levels up to 15, 2 any level (other answers:
// no scheme).
u32 sysdb_lock_tables(u16 system);
