// ui/pw/pw_gc.h: the window library's drawing context, the display driver's drawing operations,
// the font records it draws text with, and the clipped drawing operations.
//
// A drawing context binds a window, the driver's drawing operations, an origin (the window's
// screen position) and a clip region. The drawing operations translate by the origin, clip
// against every rectangle of the region and hand the visible pieces to the driver's primitives,
// which draw without clipping. Where one clip rectangle holds a whole shape, the shape goes to the
// driver in one piece (spans, fills, 8-pixel bytes), so the common case costs no per-pixel work.
//
// Spans are inclusive at both ends: the horizontal span (x0, y, x1) is pixels x0..x1.
//
// Fonts: one record type serves the library and the fonts module (ui/engine/uisvc_font.h): a
// FontRecord with its glyph table of 16-byte GlyphRecords. The library reads ascent, descent, the
// bitmap base and, per glyph, x offset, rise, width, height, advance and bitmap offset. A glyph's
// bitmap is `height` rows from the top, each row (width + 7) / 8 bytes, most significant bit the
// leftmost pixel; its top row lies at baseline - (rise + height).
//
// Texts are arrays of u32 code points ended by 0.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_region.h"

struct PwWindow;
struct PwDisplay;
struct PwGC;

struct GlyphRecord {
    u32 code;      // Unicode code point; the table is sorted by it, ascending
    s8 x_offset;   // from the pen position to the bitmap's left column
    s8 rise;       // the bitmap's bottom row relative to the baseline (negative below it)
    u8 width;      // bitmap width in pixels
    u8 height;     // bitmap height in rows
    s8 advance;    // pen movement after the glyph
    u8 zero[3];
    u32 bitmap_offset;  // from the font's bitmap base to the glyph's bitmap
};
static_assert(sizeof(GlyphRecord) == 16);

struct FontRecord {
    u32 ascent;       // pixels above the baseline
    u32 descent;      // pixels below the baseline
    u32 glyph_count;  // at least 1
    const GlyphRecord *glyphs;
    const u8 *bitmaps;
};

// A drawing colour: three bytes red, green, blue. Contexts refer to colour records; the pixel
// drivers read the record's bytes (one-bit displays: a first byte of 0 sets the bit).
struct PwColour {
    u8 r;
    u8 g;
    u8 b;
};

// The pen every new context starts with: black, which one-bit displays draw as a set pixel.
extern const PwColour pw_default_pen;

// The driver's drawing operations. Coordinates are absolute and already clipped.
struct PwDrawOps {
    void (*point)(PwGC *gc, s32 x, s32 y);
    // Pixels x..x+7 of row y whose bit is set, the most significant bit at x.
    void (*pattern)(PwGC *gc, s32 x, s32 y, u8 bits);
    void (*hline)(PwGC *gc, s32 x0, s32 y, s32 x1);  // pixels x0..x1 inclusive on row y
    void (*vline)(PwGC *gc, s32 x, s32 y0, s32 y1);  // pixels y0..y1 inclusive in column x
    void (*fill)(PwGC *gc, s32 x, s32 y, s32 width, s32 height);
    const GlyphRecord *(*glyph)(const PwDisplay *display, const FontRecord *font, u32 code);
};

// The display driver the screens' display set-up gives the library.
struct PwDisplayDriver {
    const PwDrawOps *ops;                                // copied into every context
    void (*update)(PwDisplay *display, const PwRect *area);  // a screen area has changed
    void (*spare)(void);                                 // not called by the library
    s32 (*open)(PwDisplay *display);                     // nonzero: the display is ready
};

// The library's drawing operations: the one-bit pixel driver (ui/screens) fills slots 0..4 with
// pw_bitmap_ops_install, which pw_init calls; the display set-up puts the glyph lookup in slot 5
// and gives the library this table in its driver record.
extern PwDrawOps pw_draw_ops;
void pw_bitmap_ops_install(void);

struct PwGC {
    u32 reserved;  // 0
    PwWindow *window;
    const PwDrawOps *ops;
    s32 origin_x;  // added to every x (the window's screen x)
    s32 origin_y;
    PwRectNode *clip_list;  // the window's own list, or one the context owns
    s32 clip_count;
    PwRect clip_bounds;
    const PwColour *pen;     // pw_default_pen at creation
    const FontRecord *font;  // null at creation; set before drawing text
    // 1 when the clip list is the context's own (made for an area): pw_release_gc gives it back.
    // The ownership is kept here rather than read from the window, whose region a paint
    // procedure may recompute while the context is in use.
    u32 owns_clip;
};

// Relative to the context's window.
void pw_gc_draw_text(PwGC *gc, s32 x, s32 baseline, const u32 text[]);
void pw_gc_fill_rect(PwGC *gc, s32 x, s32 y, s32 width, s32 height);
void pw_gc_draw_rect(PwGC *gc, s32 x, s32 y, s32 width, s32 height);  // one-pixel outline
void pw_gc_draw_line(PwGC *gc, s32 x0, s32 y0, s32 x1, s32 y1);
void pw_gc_fill_ellipse(PwGC *gc, s32 cx, s32 cy, s32 rx, s32 ry);

// Sum of the glyphs' advances, looked up through the window's display driver.
s32 pw_text_width(const PwWindow *window, const FontRecord *font, const u32 text[]);
const GlyphRecord *pw_get_glyph(const PwWindow *window, const FontRecord *font, u32 code);

// Absolute coordinates.
void pw_gc_draw_ellipse(PwGC *gc, s32 cx, s32 cy, s32 rx, s32 ry, u32 filled);  // no clipping
void pw_gc_draw_ellipse_clipped(PwGC *gc, s32 cx, s32 cy, s32 rx, s32 ry, u32 filled,
                                const PwRect *clip);
// 1 when the whole span lay inside clip (and was drawn whole), else 0.
s32 pw_gc_hspan_clipped(PwGC *gc, s32 x0, s32 y, s32 x1, const PwRect *clip);
s32 pw_gc_point_clipped(PwGC *gc, s32 x, s32 y, const PwRect *clip);  // 1 when drawn
void pw_gc_blit_bits(PwGC *gc, s32 x, s32 y, s32 width, s32 height, const u8 *bits);
// Rows and columns of the bitmap at (x, y) that lie in clip; bytes stay on the bitmap's grid.
void pw_gc_blit_bits_clipped(PwGC *gc, s32 x, s32 y, s32 width, const u8 *bits,
                             const PwRect *clip);

enum : s32 {
    PW_GC_EVLOG_TEXT_WIDTH_NULL = 879,  // null font or text
    PW_GC_EVLOG_DRAW_RECT_NULL = 964,
    PW_GC_EVLOG_FILL_RECT_NULL = 1065,
    PW_GC_EVLOG_DRAW_LINE_NULL = 1146,
    PW_GC_EVLOG_FILL_ELLIPSE_NULL = 1418,
    PW_GC_EVLOG_DRAW_TEXT_NULL = 1597,     // null context or text
    PW_GC_EVLOG_DRAW_TEXT_NO_FONT = 1603,  // nothing drawn
};
