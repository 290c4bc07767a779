// ui/screens/scr_draw.h: the drawing routines every screen paints through. Each draws through the
// window library's context, or while the display is driven remotely hands the same operation to
// the remote display. The text routines also feed the text report: while it is on, each text
// drawn is reported with its position and font to the radio side, at most 20 reports after each
// start (a text of one space is never reported).
//
// Coordinates are relative to the context's window; x is the left edge, y the baseline of texts.
// Texts are UTF-8; a text that does not decode is recorded and not drawn.
//
// Calls: the UIMMI_ENGINE task (8) only, inside paint procedures.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_gc.h"

constexpr u32 SCR_TEXT_REPORT_MAX = 20;

void scr_draw_text(PwGC *gc, s16 x, s16 y, const char *utf8);
void scr_draw_text_utf8(PwGC *gc, s16 x, s16 y, const char *utf8);
void scr_draw_codepoints(PwGC *gc, s16 x, s16 y, const u32 *codes);
PwGC *scr_draw_glyph(PwGC *gc, s16 x, s16 y, u32 code);
PwGC *scr_status_record_begin(PwGC *gc);
void scr_draw_rect(PwGC *gc, s16 x, s16 y, s16 width, s16 height);
void scr_fill_rect(PwGC *gc, s16 x, s16 y, s16 width, s16 height);
void scr_draw_line(PwGC *gc, s16 x0, s16 y0, s16 x1, s16 y1);
void scr_fill_circle(PwGC *gc, s16 cx, s16 cy, s16 r);
// Wedges: row i of height rows is a line from x to x + i / 2 (right) or x - i / 2 to x (left).
void scr_draw_wedge_right(PwGC *gc, s16 x, s16 y, s16 width, s16 height);
void scr_draw_wedge_left(PwGC *gc, s16 x, s16 y, s16 width, s16 height);

void scr_text_report_start(void);
void scr_text_report_stop(void);
u8 scr_text_report_full(void);
u8 scr_text_report_enabled(void);
u16 scr_text_report_count(void);

enum : s32 {
    SCR_DRAW_EVLOG_DECODE = 1485,  // (codec error, 0): a text that does not decode, not drawn
    SCR_DRAW_EVLOG_ENCODE = 1486,  // (codec error, 0): codes that do not encode, not drawn
};
