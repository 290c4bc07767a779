// ui/engine/uisvc_font.h: fonts, glyph lookup and text measurement.
//
// Text is stored as UTF-8; before it is measured or drawn it is decoded into an array of u32
// code points, and each code point is looked up in a bitmap font. Fonts are addressed by a small
// FontId, which the display's profile (ui/engine/uisvc_profile.h) turns into a FontRecord: ids
// 1..12 name a slot of the profile, 13..21 are font roles the profile maps to a slot, 99 answers
// an id that names no font. Unknown ids fall back to slot 1; characters a font lacks draw and
// measure as U+25A1, else 0x7F, else (for control characters) the font's first glyph.
//
// The glyph tables are constant data generated at build time from the fixed-width bitmap fonts
// of the system's font package and from the project's own icon drawings
// (scripts/gen_font_tables.py); each table is sorted by code point and searched by bisection.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"

struct DisplayProfile;

constexpr u32 UISVC_FONT_SLOTS = 12;
constexpr u32 UISVC_FONT_ROLE_FIRST = 13;
constexpr u32 UISVC_FONT_ROLE_LAST = 21;
constexpr u32 UISVC_FONT_NONE = 99;

u32 uisvc_font_resolve(const DisplayProfile *profile, u32 font_id);  // 1..12 or 99
const FontRecord *uisvc_profile_font(const DisplayProfile *profile, u32 font_id);
const FontRecord *uisvc_gc_font_record(const PwGC *gc, u32 font_id);
u32 uisvc_gc_font_resolve(const PwGC *gc, u32 font_id);
PwGC *uisvc_gc_set_font(PwGC *gc, u32 font_id);
u32 uisvc_gc_font_id(const PwGC *gc);  // the lowest slot holding the context's font, or 99
s16 uisvc_font_height(const PwWindow *window, u32 font_id);  // ascent + descent
s16 uisvc_font_ascent(const PwWindow *window, u32 font_id);
s16 uisvc_font_descent(const PwWindow *window, u32 font_id);
s8 uisvc_glyph_advance(const PwWindow *window, u32 font_id, u32 code);
s8 uisvc_glyph_width(const PwWindow *window, u32 font_id, u32 code);
s8 uisvc_glyph_rise(const PwWindow *window, u32 font_id, u32 code);
// A heap array of the text's code points ended by 0 (the caller frees it with mem_free), its
// count in *count; null for an empty text or one that does not decode.
u32 *uisvc_text_to_codes(const char *text, u32 *count);
u32 uisvc_text_width(const PwWindow *window, const FontRecord *font, const char *text);
u32 uisvc_text_width_by_id(const PwWindow *window, u32 font_id, const char *text);
// The width of the pixels the text covers: the advances up to the last glyph, then that glyph's
// x offset and bitmap width.
u32 uisvc_text_ink_width(const PwWindow *window, u32 font_id, const char *text);
// Bisection over a glyph table sorted by code: the index of code, or -1.
s16 uisvc_glyph_search(const GlyphRecord *glyphs, u32 last_index, u32 code);
// The display driver's glyph operation.
const GlyphRecord *uisvc_driver_get_glyph(const PwDisplay *display, const FontRecord *font,
                                          u32 code);

enum : s32 {
    UISVC_FONT_EVLOG_SEARCH_INDEX = 1430,  // last index above 0x7FFF (index, 0)
    UISVC_FONT_EVLOG_COUNT = 1470,         // a text that is no UTF-8 (error, count)
    UISVC_FONT_EVLOG_DECODE = 1479,        // the second pass failed (error, 0)
    UISVC_FONT_EVLOG_NO_PROFILE = 697,     // (0, 0)
};
