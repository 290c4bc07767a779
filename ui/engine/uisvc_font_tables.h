// ui/engine/uisvc_font_tables.h: the generated font records (scripts/gen_font_tables.py writes
// their tables at build time); the display profiles' font slots refer to them.
#pragma once
#include "ui/pw/pw_gc.h"

// Monochrome 60-line display.
extern const FontRecord font_mono_text_8;      // 8 + 2, the text set
extern const FontRecord font_mono_text_8b;     // 8 + 2, the text set, second design
extern const FontRecord font_text_11;          // 11 + 3, the text set without quotes and marks
extern const FontRecord font_mono_text_16;     // 16 + 5, the text set with U+2014
extern const FontRecord font_mono_byte_11;     // 11 + 3, single-byte codes 0x20..0xFF
extern const FontRecord font_mono_symbols_11;  // 11 + 2, symbols from 0x21
extern const FontRecord font_icons_21;         // 21 + 0, icons on 0x61..0x72
// Colour 240 x 180 display.
extern const FontRecord font_colour_text_15;
extern const FontRecord font_colour_text_17;   // with the ellipsis
extern const FontRecord font_colour_text_25;   // with extra punctuation
extern const FontRecord font_colour_text_31;   // with U+2014
extern const FontRecord font_colour_text_47;   // without U+0401 and U+0451
extern const FontRecord font_colour_text_16;   // narrower design of the 17 size
extern const FontRecord font_colour_text_24;   // narrower design of the 25 size
extern const FontRecord font_colour_digits_46; // digits and signs, no letters
extern const FontRecord font_colour_symbols_17;
extern const FontRecord font_colour_icons_22;
extern const FontRecord font_colour_byte_32;   // codes 0x20..0xFF
