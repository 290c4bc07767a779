// ui/pw/pw_region.h: the window library's rectangles, regions and the fixed pool of rectangle
// nodes every region is built from.
//
// Coordinates are screen pixels, x to the right, y downward, the origin at the top-left corner.
// A rectangle's right edge x + width and bottom edge y + height are exclusive; it is empty when
// width <= 0 or height <= 0. Sums such as x + width are formed in full integer width; results
// stored back into a field are truncated to 16 bits.
//
// A region is a singly linked list of nodes with a count; its rectangles never overlap and
// their order carries no meaning; an empty region is a null list with count 0. Nothing in the
// window library takes rectangle storage from the heap: all of it comes from the 128-node pool,
// shared by every window's visible region and every drawing context's clip region.
//
// Calls: the UIMMI_ENGINE task only; no locks.
#pragma once
#include "platform/types.h"

struct PwRect {
    s16 x;       // left column
    s16 y;       // top row
    s16 width;   // columns; x + width is exclusive
    s16 height;  // rows; y + height is exclusive
};

struct PwRectNode {
    PwRect rect;
    PwRectNode *next;
};

struct PwRegion {
    PwRectNode *list;  // null when empty
    s32 count;
};

constexpr u32 PW_REGION_POOL_NODES = 128;

struct PwRegionPool {
    u32 initialised;  // 1 after pw_region_pool_init
    u16 free_count;   // 0..128
    PwRectNode *free_list;
    PwRectNode nodes[PW_REGION_POOL_NODES];
};

// Outcode bits of a point against a rectangle: left of it, at or right of its right edge, above
// it, at or below its bottom edge. A point on the left or top edge is inside.
enum : u32 {
    PW_OUT_LEFT = 1,
    PW_OUT_RIGHT = 2,
    PW_OUT_ABOVE = 4,
    PW_OUT_BELOW = 8,
};

u32 pw_rect_outcode(const PwRect *r, s32 x, s32 y);
// a := a intersected with b, written even when empty; 1 when the result is non-empty.
s32 pw_rect_intersect(PwRect *a, const PwRect *b);
// a := the bounding box of a and b; an empty b leaves a alone, an empty a takes b.
void pw_rect_union(PwRect *a, const PwRect *b);
// Removes e from r. What is left of r is at most four disjoint pieces, in the order top band,
// left strip, right strip, bottom band (the bands take r's full width, the strips only the rows
// beside e): the first replaces r, the rest go to out1..out3. Returns the number written to the
// outputs (0..3); 0 with r unchanged when they do not overlap; -1 with r all zeros when e
// covers r.
s32 pw_rect_subtract(const PwRect *e, PwRect *r, PwRect *out1, PwRect *out2, PwRect *out3);
// Removes e from every rectangle of the region. 1 on success; 0 when the pool ran out, and the
// region then holds only the pieces made so far: the caller discards it.
s32 IPw_RectExcludeFromRegionList(const PwRect *e, PwRegion *region);

void pw_region_pool_init(void);
PwRectNode *pw_rect_node_take(void);  // null when the pool is empty
void pw_rect_node_return(PwRectNode *node);
void pw_region_return(PwRectNode *first);  // gives every node of the list back
// Puts min(*n, free nodes) rectangles in front of head, rects[0] first; *n := the number added.
PwRectNode *pw_region_prepend_rects(const PwRect rects[], s32 *n, PwRectNode *head);
// Copies the first min(*n, free nodes) rectangles of src in front of head, each in front of the
// one before, so the copy comes out reversed; *n := the number copied. 0 <= *n <= src->count.
PwRectNode *pw_region_copy(const PwRegion *src, s32 *n, PwRectNode *head);

// Pool figures for the render harness and the tests.
u16 pw_region_pool_free(void);        // nodes on the free list now
u16 pw_region_pool_high_water(void);  // the most nodes in use at once since the pool was set up

// Event lines (aux1, aux2 are 0 unless told).
enum : s32 {
    PW_REGION_EVLOG_OUTCODE_NULL = 76,
    PW_REGION_EVLOG_INTERSECT_NULL = 109,
    PW_REGION_EVLOG_UNION_NULL = 141,
    PW_REGION_EVLOG_SUBTRACT_NULL = 197,
    PW_REGION_EVLOG_TAKE_NO_POOL = 202,
    PW_REGION_EVLOG_PREPEND_NULL = 327,
    PW_REGION_EVLOG_PREPEND_NEGATIVE = 328,  // (n, 0)
    PW_REGION_EVLOG_PREPEND_NO_POOL = 329,
    PW_REGION_EVLOG_COPY_NULL = 401,
    PW_REGION_EVLOG_COPY_COUNT = 402,  // (n, src count)
    PW_REGION_EVLOG_COPY_NO_POOL = 403,
    PW_REGION_EVLOG_COPY_SHORT_LIST = 429,  // the source list ends before its count (copied, count)
    PW_REGION_EVLOG_RETURN_NULL = 458,
    PW_REGION_EVLOG_RETURN_NO_POOL = 460,
    PW_REGION_EVLOG_REGION_RETURN_NULL = 488,
    PW_REGION_EVLOG_REGION_RETURN_NO_POOL = 489,
    PW_REGION_EVLOG_EXCLUDE_NULL = 711,
    PW_REGION_EVLOG_EXCLUDE_HEAD = 745,  // the first node removed is not the region's head
};
