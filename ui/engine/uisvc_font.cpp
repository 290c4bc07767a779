// ui/engine/uisvc_font.cpp: fonts, glyph lookup and text measurement.
#include "ui/engine/uisvc_font.h"

// MINIMAL BODY until the fonts are built: no font, every text measures 0.
u32 uisvc_font_resolve(const DisplayProfile *, u32) { return UISVC_FONT_NONE; }
const FontRecord *uisvc_profile_font(const DisplayProfile *, u32) { return nullptr; }
const FontRecord *uisvc_gc_font_record(const PwGC *, u32) { return nullptr; }
u32 uisvc_gc_font_resolve(const PwGC *, u32) { return UISVC_FONT_NONE; }
PwGC *uisvc_gc_set_font(PwGC *gc, u32) { return gc; }
u32 uisvc_gc_font_id(const PwGC *) { return UISVC_FONT_NONE; }
s16 uisvc_font_height(const PwWindow *, u32) { return 0; }
s16 uisvc_font_ascent(const PwWindow *, u32) { return 0; }
s16 uisvc_font_descent(const PwWindow *, u32) { return 0; }
s8 uisvc_glyph_advance(const PwWindow *, u32, u32) { return 0; }
s8 uisvc_glyph_width(const PwWindow *, u32, u32) { return 0; }
s8 uisvc_glyph_rise(const PwWindow *, u32, u32) { return 0; }
u32 *uisvc_text_to_codes(const char *, u32 *count) { *count = 0; return nullptr; }
u32 uisvc_text_width(const PwWindow *, const FontRecord *, const char *) { return 0; }
u32 uisvc_text_width_by_id(const PwWindow *, u32, const char *) { return 0; }
u32 uisvc_text_ink_width(const PwWindow *, u32, const char *) { return 0; }
s16 uisvc_glyph_search(const GlyphRecord *, u32, u32) { return -1; }
const GlyphRecord *uisvc_driver_get_glyph(const PwDisplay *, const FontRecord *, u32) { return nullptr; }
