// ui/screens/scr_wrap.h: word wrapping of texts into lines of a pixel width, trying a second font
// when the first does not fit, and the rows that fit a window with their vertical positions.
//
// Wrapping: lines of SCR_WRAP_LINE_BYTES (60 bytes of UTF-8 and a terminator). A line ends where
// the next character would pass the width, where the line holds 60 bytes, or at a line feed or
// carriage return while explicit breaks are honoured. It is cut back to its last break
// opportunity: after "-", "/" and "\" (the character stays on the line) or at a blank or tab (the
// blank is dropped); a blank at the end of a line is dropped and the blanks after it skipped. A
// word without a break opportunity is cut at the pixel width. Passes: the first font with
// explicit breaks; the second font (when it differs) with explicit breaks; then the last font
// with explicit breaks taken as blanks. A first-font pass in which a word had to be cut at the
// width is abandoned for the second font.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"

constexpr u32 SCR_WRAP_LINE_BYTES = 61;
constexpr u32 SCR_ROWS_MAX = 6;

struct ScrWrapResult {
    u32 lines;            // lines started
    u32 last_char_bytes;  // byte length of the last character placed
};

// font_used, all_fitted and first_pass may be null. lines: n lines of SCR_WRAP_LINE_BYTES.
ScrWrapResult scr_text_wrap(const PwWindow *window, const char *text, u32 font_a, u32 font_b,
                            u32 *font_used, u8 *all_fitted, u8 *first_pass, s32 width, u32 n,
                            char (*lines)[SCR_WRAP_LINE_BYTES]);

// Rows of font (each font height + spacing, further rows also the row gap) that fit the window
// below top and clear of the soft-key bar; at most 6, 1 without a display.
u32 scr_rows_that_fit(const PwWindow *window, u32 font, s16 top, s16 spacing);
// Baselines of count rows of row_height spread over the window below top; 0 (nothing written)
// when the window has no display or count is 0 (event line 2042).
u32 scr_row_positions(const PwWindow *window, u32 count, u8 spaced, s16 top, s16 row_height,
                      s16 *positions);

// The level gauges: the engine's level value (thousandths; above 1000 an empty gauge). A bar
// across width below top (margins of an eighth of the width, a frame an eighth of the height
// thick, the fill 2 pixels inside it), and a vertical bar filling the window from the bottom.
void scr_level_bar(PwGC *gc, s16 width, s16 height, s16 top);
void scr_level_bar_vertical(PwGC *gc, PwWindow *window);
s16 scr_frame_inset(const PwWindow *window);  // the layout's two frame widths together

enum : s32 {
    SCR_WRAP_EVLOG_DECODE = 161,     // (text offset, 0): the rest of the text does not decode
    SCR_WRAP_EVLOG_NO_ROWS = 2042,   // (0, 0): row positions asked for no rows
};
