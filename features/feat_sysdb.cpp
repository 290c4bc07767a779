// features/feat_sysdb.cpp
#include "features/feat_sysdb.h"

// No system table of this radio carries a level scheme of its own, so every system allows any
// level (2).
u32 sysdb_lock_tables(u16) { return 2; }
