// features/feat_sysdb.cpp
#include "features/feat_sysdb.h"

// MINIMAL BODY until the radio features' system tables are built: every system allows any level.
u32 sysdb_lock_tables(u16) { return 2; }
