// ui/pw/pw_region.cpp: rectangles, regions and the rectangle-node pool.
#include "ui/pw/pw_region.h"

#include "hooks/evlog.h"

static PwRegionPool pool;
static u16 high_water;  // the most nodes in use at once

#define CALLER __builtin_return_address(0)

static s16 trunc16(s32 v) { return static_cast<s16>(v); }

static bool rect_empty(const PwRect *r) { return r->width <= 0 || r->height <= 0; }

static void note_in_use(void) {
    const u16 used = static_cast<u16>(PW_REGION_POOL_NODES - pool.free_count);
    if (used > high_water) {
        high_water = used;
    }
}

u32 pw_rect_outcode(const PwRect *r, s32 x, s32 y) {
    if (r == nullptr) {
        evlog_record(PW_REGION_EVLOG_OUTCODE_NULL, CALLER, 0, 0);
        return 0;
    }
    u32 code = 0;
    if (x < r->x) {
        code |= PW_OUT_LEFT;
    } else if (x >= s32{r->x} + r->width) {
        code |= PW_OUT_RIGHT;
    }
    if (y < r->y) {
        code |= PW_OUT_ABOVE;
    } else if (y >= s32{r->y} + r->height) {
        code |= PW_OUT_BELOW;
    }
    return code;
}

s32 pw_rect_intersect(PwRect *a, const PwRect *b) {
    if (a == nullptr || b == nullptr) {
        evlog_record(PW_REGION_EVLOG_INTERSECT_NULL, CALLER, 0, 0);
        return 0;
    }
    const s32 x = a->x > b->x ? a->x : b->x;
    const s32 y = a->y > b->y ? a->y : b->y;
    const s32 ar = s32{a->x} + a->width, br = s32{b->x} + b->width;
    const s32 ab = s32{a->y} + a->height, bb = s32{b->y} + b->height;
    const s32 w = (ar < br ? ar : br) - x;
    const s32 h = (ab < bb ? ab : bb) - y;
    *a = PwRect{trunc16(x), trunc16(y), trunc16(w), trunc16(h)};
    return w > 0 && h > 0 ? 1 : 0;
}

void pw_rect_union(PwRect *a, const PwRect *b) {
    if (a == nullptr || b == nullptr) {
        evlog_record(PW_REGION_EVLOG_UNION_NULL, CALLER, 0, 0);
        return;
    }
    if (rect_empty(b)) {
        return;
    }
    if (rect_empty(a)) {
        *a = *b;
        return;
    }
    const s32 x = a->x < b->x ? a->x : b->x;
    const s32 y = a->y < b->y ? a->y : b->y;
    const s32 ar = s32{a->x} + a->width, br = s32{b->x} + b->width;
    const s32 ab = s32{a->y} + a->height, bb = s32{b->y} + b->height;
    *a = PwRect{trunc16(x), trunc16(y), trunc16((ar > br ? ar : br) - x),
                trunc16((ab > bb ? ab : bb) - y)};
}

s32 pw_rect_subtract(const PwRect *e, PwRect *r, PwRect *out1, PwRect *out2, PwRect *out3) {
    if (e == nullptr || r == nullptr || out1 == nullptr || out2 == nullptr || out3 == nullptr) {
        evlog_record(PW_REGION_EVLOG_SUBTRACT_NULL, CALLER, 0, 0);
        return 0;
    }
    const s32 rx = r->x, ry = r->y, rr = rx + r->width, rb = ry + r->height;
    const s32 ex = e->x, ey = e->y, er = ex + e->width, eb = ey + e->height;
    if (rr <= ex || rb <= ey || rx >= er || ry >= eb) {
        return 0;
    }
    const u32 code = (rx < ex ? 1u : 0u) | (ry < ey ? 2u : 0u) | (er < rr ? 4u : 0u) |
                     (eb < rb ? 8u : 0u);
    if (code == 0) {
        *r = PwRect{0, 0, 0, 0};
        return -1;
    }
    const s32 y0 = ry > ey ? ry : ey;
    const s32 y1 = rb < eb ? rb : eb;
    PwRect pieces[4];
    u32 n = 0;
    if (code & 2u) {
        pieces[n++] = PwRect{trunc16(rx), trunc16(ry), trunc16(rr - rx), trunc16(ey - ry)};
    }
    if (code & 1u) {
        pieces[n++] = PwRect{trunc16(rx), trunc16(y0), trunc16(ex - rx), trunc16(y1 - y0)};
    }
    if (code & 4u) {
        pieces[n++] = PwRect{trunc16(er), trunc16(y0), trunc16(rr - er), trunc16(y1 - y0)};
    }
    if (code & 8u) {
        pieces[n++] = PwRect{trunc16(rx), trunc16(eb), trunc16(rr - rx), trunc16(rb - eb)};
    }
    PwRect *outs[3] = {out1, out2, out3};
    *r = pieces[0];
    for (u32 i = 1; i < n; ++i) {
        *outs[i - 1] = pieces[i];
    }
    return static_cast<s32>(n) - 1;
}

s32 IPw_RectExcludeFromRegionList(const PwRect *e, PwRegion *region) {
    if (e == nullptr || region == nullptr) {
        evlog_record(PW_REGION_EVLOG_EXCLUDE_NULL, CALLER, 0, 0);
        return 0;
    }
    PwRectNode *prev = nullptr;
    PwRectNode *node = region->list;
    while (node != nullptr) {
        PwRect out[3];
        const s32 extra = pw_rect_subtract(e, &node->rect, &out[0], &out[1], &out[2]);
        PwRectNode *const next = node->next;
        if (extra == 0) {
            prev = node;
        } else if (extra < 0) {
            if (prev != nullptr) {
                prev->next = next;
            } else {
                if (region->list != node) {
                    evlog_record(PW_REGION_EVLOG_EXCLUDE_HEAD, CALLER, 0, 0);
                }
                region->list = next;
            }
            pw_rect_node_return(node);
            region->count -= 1;
        } else {
            s32 n = extra;
            // The pieces lie outside e: they go in front and are not looked at again; the node
            // keeps its place behind them.
            region->list = pw_region_prepend_rects(out, &n, region->list);
            region->count += n;
            prev = node;
            if (n < extra) {
                return 0;
            }
        }
        node = next;
    }
    return 1;
}

void pw_region_pool_init(void) {
    for (u32 i = 0; i + 1 < PW_REGION_POOL_NODES; ++i) {
        pool.nodes[i].next = &pool.nodes[i + 1];
    }
    pool.nodes[PW_REGION_POOL_NODES - 1].next = nullptr;
    pool.free_list = &pool.nodes[0];
    pool.free_count = PW_REGION_POOL_NODES;
    pool.initialised = 1;
    high_water = 0;
}

PwRectNode *pw_rect_node_take(void) {
    if (pool.initialised != 1) {
        evlog_record(PW_REGION_EVLOG_TAKE_NO_POOL, CALLER, 0, 0);
        return nullptr;
    }
    PwRectNode *node = pool.free_list;
    if (node == nullptr) {
        return nullptr;
    }
    pool.free_list = node->next;
    node->next = nullptr;
    pool.free_count = static_cast<u16>(pool.free_count - 1);
    note_in_use();
    return node;
}

void pw_rect_node_return(PwRectNode *node) {
    if (node == nullptr) {
        evlog_record(PW_REGION_EVLOG_RETURN_NULL, CALLER, 0, 0);
        return;
    }
    if (pool.initialised != 1) {
        evlog_record(PW_REGION_EVLOG_RETURN_NO_POOL, CALLER, 0, 0);
        return;
    }
    node->next = pool.free_list;
    pool.free_list = node;
    pool.free_count = static_cast<u16>(pool.free_count + 1);
}

void pw_region_return(PwRectNode *first) {
    if (first == nullptr) {
        evlog_record(PW_REGION_EVLOG_REGION_RETURN_NULL, CALLER, 0, 0);
        return;
    }
    if (pool.initialised != 1) {
        evlog_record(PW_REGION_EVLOG_REGION_RETURN_NO_POOL, CALLER, 0, 0);
        return;
    }
    u32 n = 0;
    while (first != nullptr) {
        PwRectNode *const next = first->next;
        first->next = pool.free_list;
        pool.free_list = first;
        ++n;
        first = next;
    }
    pool.free_count = static_cast<u16>(pool.free_count + n);
}

PwRectNode *pw_region_prepend_rects(const PwRect rects[], s32 *n, PwRectNode *head) {
    if (rects == nullptr || n == nullptr) {
        evlog_record(PW_REGION_EVLOG_PREPEND_NULL, CALLER, 0, 0);
        if (n != nullptr) {
            *n = 0;
        }
        return head;
    }
    if (*n < 0) {
        evlog_record(PW_REGION_EVLOG_PREPEND_NEGATIVE, CALLER, static_cast<u32>(*n), 0);
        *n = 0;
        return head;
    }
    if (pool.initialised != 1) {
        evlog_record(PW_REGION_EVLOG_PREPEND_NO_POOL, CALLER, 0, 0);
        *n = 0;
        return head;
    }
    const s32 k = *n < pool.free_count ? *n : s32{pool.free_count};
    // Link from the last rectangle forwards so that rects[0] ends up first.
    for (s32 i = k - 1; i >= 0; --i) {
        PwRectNode *node = pw_rect_node_take();
        node->rect = rects[i];
        node->next = head;
        head = node;
    }
    *n = k;
    return head;
}

PwRectNode *pw_region_copy(const PwRegion *src, s32 *n, PwRectNode *head) {
    if (src == nullptr || n == nullptr) {
        evlog_record(PW_REGION_EVLOG_COPY_NULL, CALLER, 0, 0);
        if (n != nullptr) {
            *n = 0;
        }
        return head;
    }
    if (*n < 0 || *n > src->count) {
        evlog_record(PW_REGION_EVLOG_COPY_COUNT, CALLER, static_cast<u32>(*n),
                     static_cast<u32>(src->count));
        *n = 0;
        return head;
    }
    if (pool.initialised != 1) {
        evlog_record(PW_REGION_EVLOG_COPY_NO_POOL, CALLER, 0, 0);
        *n = 0;
        return head;
    }
    const s32 k = *n < pool.free_count ? *n : s32{pool.free_count};
    const PwRectNode *from = src->list;
    s32 copied = 0;
    while (copied < k) {
        if (from == nullptr) {
            evlog_record(PW_REGION_EVLOG_COPY_SHORT_LIST, CALLER, static_cast<u32>(copied),
                         static_cast<u32>(src->count));
            break;
        }
        PwRectNode *node = pw_rect_node_take();
        node->rect = from->rect;
        node->next = head;
        head = node;
        from = from->next;
        ++copied;
    }
    *n = copied;
    return head;
}

u16 pw_region_pool_free(void) { return pool.free_count; }

u16 pw_region_pool_high_water(void) { return high_water; }
