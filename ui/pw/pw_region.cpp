// ui/pw/pw_region.cpp: rectangles, regions and the rectangle-node pool.
#include "ui/pw/pw_region.h"

// MINIMAL BODY until the region module is built: nothing is computed, the pool is empty.
u32 pw_rect_outcode(const PwRect *, s32, s32) { return 0; }
s32 pw_rect_intersect(PwRect *, const PwRect *) { return 0; }
void pw_rect_union(PwRect *, const PwRect *) {}
s32 pw_rect_subtract(const PwRect *, PwRect *, PwRect *, PwRect *, PwRect *) { return 0; }
s32 IPw_RectExcludeFromRegionList(const PwRect *, PwRegion *) { return 0; }
void pw_region_pool_init(void) {}
PwRectNode *pw_rect_node_take(void) { return nullptr; }
void pw_rect_node_return(PwRectNode *) {}
void pw_region_return(PwRectNode *) {}
PwRectNode *pw_region_prepend_rects(const PwRect[], s32 *n, PwRectNode *head) { *n = 0; return head; }
PwRectNode *pw_region_copy(const PwRegion *, s32 *n, PwRectNode *head) { *n = 0; return head; }
u16 pw_region_pool_free(void) { return 0; }
u16 pw_region_pool_high_water(void) { return 0; }
