// ui/pw/pw_gc.cpp: drawing contexts and clipped drawing.
#include "ui/pw/pw_gc.h"

#include "hooks/evlog.h"
#include "ui/pw/pw_window.h"

#define CALLER __builtin_return_address(0)

const PwColour pw_default_pen = {0, 0, 0};
PwDrawOps pw_draw_ops;

namespace {

s32 t16(s32 v) { return static_cast<s16>(v); }  // a coordinate as the 16-bit fields keep it

PwRect make_rect(s32 x, s32 y, s32 w, s32 h) {
    return PwRect{static_cast<s16>(x), static_cast<s16>(y), static_cast<s16>(w),
                  static_cast<s16>(h)};
}

s32 right_of(const PwRect &r) { return s32{r.x} + r.width; }
s32 bottom_of(const PwRect &r) { return s32{r.y} + r.height; }

bool same(const PwRect &a, const PwRect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The shape's box misses the bounds: it ends at or before their start, or starts at or past
// their end.
bool misses(const PwRect &box, const PwRect &bounds) {
    return right_of(box) <= bounds.x || bottom_of(box) <= bounds.y || box.x >= right_of(bounds) ||
           box.y >= bottom_of(bounds) || bounds.width <= 0 || bounds.height <= 0;
}

bool holds(const PwRect &clip, const PwRect &box) {
    return clip.x <= box.x && clip.y <= box.y && right_of(clip) >= right_of(box) &&
           bottom_of(clip) >= bottom_of(box);
}

bool inside(const PwRect &clip, s32 x, s32 y) {
    return x >= clip.x && x < right_of(clip) && y >= clip.y && y < bottom_of(clip);
}

bool drawable(const PwGC *gc) { return gc->ops != nullptr && gc->clip_count > 0; }

// Bresenham from (x0, y0) to (x1, y1), one point per step, the first point included.
template <typename Plot>
void walk_line(s32 x0, s32 y0, s32 x1, s32 y1, Plot plot) {
    const s32 dx = x1 - x0, dy = y1 - y0;
    const s32 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const s32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    s32 x = x0, y = y0;
    plot(x, y);
    if (ay >= ax) {
        s32 d = 2 * ax - ay;
        while (y != y1) {
            if (d >= 0) {
                x += sx;
                d -= 2 * ay;
            }
            y += sy;
            d += 2 * ax;
            plot(x, y);
        }
    } else {
        s32 d = 2 * ay - ax;
        while (x != x1) {
            if (d >= 0) {
                y += sy;
                d -= 2 * ax;
            }
            x += sx;
            d += 2 * ay;
            plot(x, y);
        }
    }
}

// The midpoint ellipse in integers; plot(x, y) gets each step's offsets from the centre.
template <typename Plot>
void walk_ellipse(s32 rx, s32 ry, Plot plot) {
    const s64 a = s64{rx} * rx, b = s64{ry} * ry;
    s64 x = rx, y = 0, t = 0;
    s64 s = 4 * rx * b;
    s64 d1 = 2 * a - 2 * rx * b + (b >> 1);
    s64 d2 = (a >> 1) - 4 * rx * b + 2 * b;
    while (d2 < 0) {
        plot(static_cast<s32>(x), static_cast<s32>(y));
        t += 4 * a;
        y += 1;
        if (d1 < 0) {
            d1 += 2 * a + t;
            d2 += t;
        } else {
            s -= 4 * b;
            x -= 1;
            d1 += 2 * a + t - s;
            d2 += 2 * b + t - s;
        }
    }
    s64 u = 6 * b - s;
    do {
        plot(static_cast<s32>(x), static_cast<s32>(y));
        x -= 1;
        s -= 4 * b;
        if (d2 >= 0) {
            d2 += u;
        } else {
            t += 4 * a;
            y += 1;
            d2 += 2 * b + t - s;
        }
        u += 4 * b;
    } while (x >= 0);
}

const GlyphRecord *glyph_of(const PwGC *gc, u32 code) {
    if (gc->ops == nullptr || gc->ops->glyph == nullptr || gc->window == nullptr) {
        return nullptr;
    }
    return gc->ops->glyph(gc->window->display, gc->font, code);
}

}  // namespace

void pw_gc_fill_rect(PwGC *gc, s32 x, s32 y, s32 width, s32 height) {
    if (gc == nullptr) {
        evlog_record(PW_GC_EVLOG_FILL_RECT_NULL, CALLER, 0, 0);
        return;
    }
    if (!drawable(gc)) {
        return;
    }
    PwRect box = make_rect(t16(x + gc->origin_x), t16(y + gc->origin_y), width, height);
    if (pw_rect_intersect(&box, &gc->clip_bounds) == 0) {
        return;
    }
    for (const PwRectNode *n = gc->clip_list; n != nullptr; n = n->next) {
        PwRect part = box;
        if (pw_rect_intersect(&part, &n->rect) == 0) {
            continue;
        }
        gc->ops->fill(gc, part.x, part.y, part.width, part.height);
        if (same(part, box)) {
            return;
        }
    }
}

void pw_gc_draw_rect(PwGC *gc, s32 x, s32 y, s32 width, s32 height) {
    if (gc == nullptr) {
        evlog_record(PW_GC_EVLOG_DRAW_RECT_NULL, CALLER, 0, 0);
        return;
    }
    if (!drawable(gc) || width <= 0 || height <= 0) {
        return;
    }
    x = t16(x + gc->origin_x);
    y = t16(y + gc->origin_y);
    const s32 x1 = x + width - 1, y1 = y + height - 1;
    const PwRect box = make_rect(x, y, width, height);
    if (misses(box, gc->clip_bounds)) {
        return;
    }
    for (const PwRectNode *n = gc->clip_list; n != nullptr; n = n->next) {
        PwRect t = box;
        if (pw_rect_intersect(&t, &n->rect) == 0) {
            continue;
        }
        if (same(t, box)) {
            gc->ops->vline(gc, x, y, y1);
            gc->ops->vline(gc, x1, y, y1);
            gc->ops->hline(gc, x, y, x1);
            gc->ops->hline(gc, x, y1, x1);
            return;
        }
        const s32 tx1 = right_of(t) - 1, ty1 = bottom_of(t) - 1;
        if (t.x == x) {
            gc->ops->vline(gc, x, t.y, ty1);
        }
        if (tx1 == x1) {
            gc->ops->vline(gc, x1, t.y, ty1);
        }
        if (t.y == y) {
            gc->ops->hline(gc, t.x, y, tx1);
        }
        if (ty1 == y1) {
            gc->ops->hline(gc, t.x, y1, tx1);
        }
    }
}

s32 pw_gc_hspan_clipped(PwGC *gc, s32 x0, s32 y, s32 x1, const PwRect *clip) {
    if (x0 > x1) {
        const s32 swap = x0;
        x0 = x1;
        x1 = swap;
    }
    if (y < clip->y || y >= bottom_of(*clip)) {
        return 0;
    }
    const s32 last = right_of(*clip) - 1;
    const s32 right = x1 < last ? x1 : last;
    if (clip->x <= x0 && right == x1) {
        gc->ops->hline(gc, x0, y, x1);
        return 1;
    }
    const s32 left = clip->x > x0 ? s32{clip->x} : x0;
    if (right >= left) {
        gc->ops->hline(gc, left, y, right);
    }
    return 0;
}

s32 pw_gc_point_clipped(PwGC *gc, s32 x, s32 y, const PwRect *clip) {
    if (!inside(*clip, x, y)) {
        return 0;
    }
    gc->ops->point(gc, x, y);
    return 1;
}

void pw_gc_draw_line(PwGC *gc, s32 x0, s32 y0, s32 x1, s32 y1) {
    if (gc == nullptr) {
        evlog_record(PW_GC_EVLOG_DRAW_LINE_NULL, CALLER, 0, 0);
        return;
    }
    if (!drawable(gc)) {
        return;
    }
    x0 = t16(x0 + gc->origin_x);
    y0 = t16(y0 + gc->origin_y);
    x1 = t16(x1 + gc->origin_x);
    y1 = t16(y1 + gc->origin_y);
    if ((pw_rect_outcode(&gc->clip_bounds, x0, y0) & pw_rect_outcode(&gc->clip_bounds, x1, y1)) !=
        0) {
        return;
    }
    if (x0 == x1) {
        const s32 ymin = y0 < y1 ? y0 : y1, ymax = y0 < y1 ? y1 : y0;
        for (const PwRectNode *n = gc->clip_list; n != nullptr; n = n->next) {
            const PwRect &c = n->rect;
            if (x0 < c.x || x0 >= right_of(c)) {
                continue;
            }
            const s32 last = bottom_of(c) - 1;
            const s32 bottom = ymax < last ? ymax : last;
            if (c.y <= ymin && bottom == ymax) {
                gc->ops->vline(gc, x0, ymin, ymax);
                return;
            }
            const s32 top = c.y > ymin ? s32{c.y} : ymin;
            if (bottom >= top) {
                gc->ops->vline(gc, x0, top, bottom);
            }
        }
        return;
    }
    if (y0 == y1) {
        for (const PwRectNode *n = gc->clip_list; n != nullptr; n = n->next) {
            if (pw_gc_hspan_clipped(gc, x0, y0, x1, &n->rect) != 0) {
                return;
            }
        }
        return;
    }
    for (const PwRectNode *n = gc->clip_list; n != nullptr; n = n->next) {
        const PwRect &c = n->rect;
        const u32 c0 = pw_rect_outcode(&c, x0, y0), c1 = pw_rect_outcode(&c, x1, y1);
        if (c0 == 0 && c1 == 0) {
            walk_line(x0, y0, x1, y1, [gc](s32 x, s32 y) { gc->ops->point(gc, x, y); });
            return;
        }
        if ((c0 & c1) != 0) {
            continue;
        }
        walk_line(x0, y0, x1, y1, [gc, &c](s32 x, s32 y) { pw_gc_point_clipped(gc, x, y, &c); });
    }
}

void pw_gc_draw_ellipse(PwGC *gc, s32 cx, s32 cy, s32 rx, s32 ry, u32 filled) {
    if (gc == nullptr || gc->ops == nullptr) {
        return;
    }
    walk_ellipse(rx, ry, [&](s32 x, s32 y) {
        if (filled != 0) {
            gc->ops->hline(gc, cx - x, cy + y, cx + x);
            gc->ops->hline(gc, cx - x, cy - y, cx + x);
        } else {
            gc->ops->point(gc, cx + x, cy + y);
            gc->ops->point(gc, cx + x, cy - y);
            gc->ops->point(gc, cx - x, cy + y);
            gc->ops->point(gc, cx - x, cy - y);
        }
    });
}

void pw_gc_draw_ellipse_clipped(PwGC *gc, s32 cx, s32 cy, s32 rx, s32 ry, u32 filled,
                                const PwRect *clip) {
    if (gc == nullptr || gc->ops == nullptr || clip == nullptr) {
        return;
    }
    walk_ellipse(rx, ry, [&](s32 x, s32 y) {
        if (filled != 0) {
            pw_gc_hspan_clipped(gc, cx - x, cy + y, cx + x, clip);
            pw_gc_hspan_clipped(gc, cx - x, cy - y, cx + x, clip);
        } else {
            pw_gc_point_clipped(gc, cx + x, cy + y, clip);
            pw_gc_point_clipped(gc, cx + x, cy - y, clip);
            pw_gc_point_clipped(gc, cx - x, cy + y, clip);
            pw_gc_point_clipped(gc, cx - x, cy - y, clip);
        }
    });
}

void pw_gc_fill_ellipse(PwGC *gc, s32 cx, s32 cy, s32 rx, s32 ry) {
    if (gc == nullptr) {
        evlog_record(PW_GC_EVLOG_FILL_ELLIPSE_NULL, CALLER, 0, 0);
        return;
    }
    if (!drawable(gc) || rx < 0 || ry < 0) {
        return;
    }
    cx = t16(cx + gc->origin_x);
    cy = t16(cy + gc->origin_y);
    const PwRect box = make_rect(cx - rx, cy - ry, 2 * rx + 1, 2 * ry + 1);
    if (misses(box, gc->clip_bounds)) {
        return;
    }
    for (const PwRectNode *n = gc->clip_list; n != nullptr; n = n->next) {
        PwRect q = box;
        if (pw_rect_intersect(&q, &gc->clip_bounds) == 0 || pw_rect_intersect(&q, &n->rect) == 0) {
            continue;
        }
        if (same(q, box)) {
            pw_gc_draw_ellipse(gc, cx, cy, rx, ry, 1);
            return;
        }
        pw_gc_draw_ellipse_clipped(gc, cx, cy, rx, ry, 1, &q);
    }
}

const GlyphRecord *pw_get_glyph(const PwWindow *window, const FontRecord *font, u32 code) {
    if (window == nullptr || window->display == nullptr || window->display->driver == nullptr ||
        window->display->driver->ops == nullptr || window->display->driver->ops->glyph == nullptr) {
        return nullptr;
    }
    return window->display->driver->ops->glyph(window->display, font, code);
}

s32 pw_text_width(const PwWindow *window, const FontRecord *font, const u32 text[]) {
    if (font == nullptr || text == nullptr) {
        evlog_record(PW_GC_EVLOG_TEXT_WIDTH_NULL, CALLER, 0, 0);
        return 0;
    }
    s32 width = 0;
    for (const u32 *c = text; *c != 0; ++c) {
        const GlyphRecord *g = pw_get_glyph(window, font, *c);
        if (g != nullptr) {
            width += g->advance;
        }
    }
    return width;
}

void pw_gc_blit_bits(PwGC *gc, s32 x, s32 y, s32 width, s32 height, const u8 *bits) {
    if (gc == nullptr || gc->ops == nullptr || bits == nullptr) {
        return;
    }
    const s32 per_row = (width + 7) / 8;
    for (s32 row = 0; row < height; ++row) {
        for (s32 j = 0; j < per_row; ++j) {
            const u8 b = bits[row * per_row + j];
            if (b != 0) {
                gc->ops->pattern(gc, x + 8 * j, y + row, b);
            }
        }
    }
}

void pw_gc_blit_bits_clipped(PwGC *gc, s32 x, s32 y, s32 width, const u8 *bits,
                             const PwRect *clip) {
    if (gc == nullptr || gc->ops == nullptr || bits == nullptr || clip == nullptr ||
        clip->width <= 0 || clip->height <= 0 || clip->x < x || clip->y < y) {
        return;
    }
    const s32 per_row = (width + 7) / 8;
    const s32 from = clip->x - x;                 // first column of the bitmap inside the clip
    const s32 to = from + clip->width - 1;        // last column
    const s32 j0 = from / 8, j1 = to / 8;
    const s32 r = from % 8;                       // pixels of the first byte left of the clip
    const s32 k = to % 8 + 1;                     // pixels of the last byte inside the clip
    for (s32 row = clip->y - y; row < bottom_of(*clip) - y; ++row) {
        const u8 *line = bits + row * per_row;
        auto put = [&](s32 j, u32 mask) {
            if (j >= per_row || mask == 0) {
                return;
            }
            const u8 b = static_cast<u8>(line[j] & mask);
            if (b != 0) {
                gc->ops->pattern(gc, x + 8 * j, y + row, b);
            }
        };
        if (clip->width <= 8) {
            const u32 m16 = ((0xFFu << (8 - clip->width)) & 0xFFu) << 8 >> r;
            put(j0, m16 >> 8);
            put(j0 + 1, m16 & 0xFFu);
            continue;
        }
        for (s32 j = j0; j <= j1; ++j) {
            u32 mask = 0xFF;
            if (j == j0 && r > 0) {
                mask &= 0xFFu >> r;
            }
            if (j == j1 && k < 8) {
                mask &= (0xFFu << (8 - k)) & 0xFFu;
            }
            put(j, mask);
        }
    }
}

void pw_gc_draw_text(PwGC *gc, s32 x, s32 baseline, const u32 text[]) {
    if (gc == nullptr || text == nullptr) {
        evlog_record(PW_GC_EVLOG_DRAW_TEXT_NULL, CALLER, 0, 0);
        return;
    }
    if (gc->font == nullptr) {
        evlog_record(PW_GC_EVLOG_DRAW_TEXT_NO_FONT, CALLER, 0, 0);
        return;
    }
    if (!drawable(gc)) {
        return;
    }
    const FontRecord *font = gc->font;
    const s32 ascent = static_cast<s32>(font->ascent), descent = static_cast<s32>(font->descent);
    const s32 left = t16(x + gc->origin_x);
    const s32 base = t16(baseline + gc->origin_y);
    const PwRect box = make_rect(left, base - ascent, pw_text_width(gc->window, font, text),
                                 ascent + descent);
    if (misses(box, gc->clip_bounds)) {
        return;
    }
    bool whole = false;
    for (const PwRectNode *n = gc->clip_list; n != nullptr && !whole; n = n->next) {
        whole = holds(n->rect, box);
    }
    s32 pen = left;
    for (const u32 *c = text; *c != 0; ++c) {
        const GlyphRecord *g = glyph_of(gc, *c);
        if (g == nullptr) {
            continue;
        }
        const u8 *bits = font->bitmaps + g->bitmap_offset;
        const PwRect gbox = make_rect(pen + g->x_offset, base - g->rise - g->height, g->width,
                                      g->height);
        pen += g->advance;
        if (whole) {
            pw_gc_blit_bits(gc, gbox.x, gbox.y, g->width, g->height, bits);
            continue;
        }
        if (misses(gbox, gc->clip_bounds)) {
            continue;
        }
        for (const PwRectNode *n = gc->clip_list; n != nullptr; n = n->next) {
            PwRect t = gbox;
            if (pw_rect_intersect(&t, &n->rect) == 0) {
                continue;
            }
            if (same(t, gbox)) {
                pw_gc_blit_bits(gc, gbox.x, gbox.y, g->width, g->height, bits);
                break;
            }
            pw_gc_blit_bits_clipped(gc, gbox.x, gbox.y, g->width, bits, &t);
        }
    }
}
