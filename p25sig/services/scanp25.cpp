// p25sig/services/scanp25.cpp
#include "p25sig/services/scanp25.h"

// MINIMAL BODY until the table is built: no scan list is loaded, every question answers 0.
u16 scanp25_build(u16, u16) { return 0; }
void scanp25_add(u16) {}
void scanp25_destroy(void) {}
u32 scanp25_current_is_trunked(void) { return 0; }
void scanp25_member_changed(u16) {}
void scanp25_remove(u16) {}
u32 scanp25_count(void) { return 0; }
u32 scanp25_has_group(u32, u32) { return 0; }
u16 scanp25_groups_priority(u32, const u16 *, u16, u32) { return 0; }
u16 scanp25_group_priority(const P25GroupAddress &) { return 0; }
u16 scanp25_member_priority(const P25GroupAddress &) { return 0; }
