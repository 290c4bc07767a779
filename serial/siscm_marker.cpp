// serial/siscm_marker.cpp: the programming marker.
#include "serial/siscm.h"

// MINIMAL BODY until the flash region 1 layout is fixed: the marker reads 0 and never changes.
u32 siscm_marker_get(void) { return 0; }
bool siscm_marker_set(u32 state) { return state == 0; }
u32 siscm_marker_changes_left(void) { return 0; }
