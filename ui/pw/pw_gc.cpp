// ui/pw/pw_gc.cpp: drawing contexts and clipped drawing.
#include "ui/pw/pw_gc.h"

#include "ui/pw/pw_window.h"

const PwColour pw_default_pen = {0, 0, 0};
PwDrawOps pw_draw_ops;

// MINIMAL BODY until the drawing operations are built: nothing is drawn, texts measure 0.
void pw_gc_draw_text(PwGC *, s32, s32, const u32[]) {}
void pw_gc_fill_rect(PwGC *, s32, s32, s32, s32) {}
void pw_gc_draw_rect(PwGC *, s32, s32, s32, s32) {}
void pw_gc_draw_line(PwGC *, s32, s32, s32, s32) {}
void pw_gc_fill_ellipse(PwGC *, s32, s32, s32, s32) {}
s32 pw_text_width(const PwWindow *, const FontRecord *, const u32[]) { return 0; }
const GlyphRecord *pw_get_glyph(const PwWindow *, const FontRecord *, u32) { return nullptr; }
void pw_gc_draw_ellipse(PwGC *, s32, s32, s32, s32, u32) {}
void pw_gc_draw_ellipse_clipped(PwGC *, s32, s32, s32, s32, u32, const PwRect *) {}
s32 pw_gc_hspan_clipped(PwGC *, s32, s32, s32, const PwRect *) { return 0; }
s32 pw_gc_point_clipped(PwGC *, s32, s32, const PwRect *) { return 0; }
void pw_gc_blit_bits(PwGC *, s32, s32, s32, s32, const u8 *) {}
void pw_gc_blit_bits_clipped(PwGC *, s32, s32, s32, const u8 *, const PwRect *) {}
