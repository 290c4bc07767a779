// ui/screens/scr_title_bar.h: the title bar, the strip at the top of the display that screens
// show instead of the status bar: a main text aligned left, centred or right (or two texts, each
// in its own font), and at the right edge a right text or, while the engine is busy, an animated
// busy mark. One window (screen kind 11), created once and shared by all screens.
//
// Calls: the UIMMI_ENGINE task only (the busy timer's expiry only posts a call to it).
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

constexpr u32 SCR_TITLE_BAR_KIND = 11;
constexpr u32 SCR_TITLE_TEXT_BYTES = 41;
constexpr u32 SCR_TITLE_FONT = 15;       // the main text's font after scr_title_bar_set
constexpr u32 SCR_TITLE_BUSY_FONT = 10;  // the busy mark's glyphs 120 to 123
constexpr u32 SCR_TITLE_BUSY_MS = 500;

enum : u32 {
    SCR_TITLE_LEFT = 0,
    SCR_TITLE_CENTRED = 1,
    SCR_TITLE_RIGHT = 2,
    SCR_TITLE_TWO_FONTS = 3,  // the main text at the left, the right text in its own font
};

struct TitleBar {
    UiScreenHead head;  // kind 11; colours from layout entries 10 and 11
    char text[SCR_TITLE_TEXT_BYTES];
    char right_text[SCR_TITLE_TEXT_BYTES];
    u32 alignment;
    u32 value;  // kept with the main text for the screen that set it
    u32 data;
    u8 busy_mark;  // draw the busy mark while busy
    u32 text_font;
    u32 right_font;
};

// Creates the bar at the top of parent (once; later calls answer the bar) and maps it.
PwWindow *scr_title_bar_create(PwWindow *parent, u32 screen_id, u32 a, u32 b);
PwWindow *scr_title_bar_window(void);  // the bar, or null
TitleBar *scr_title_bar_record(void);  // its record, or null
// Sets the main text (41 bytes, UTF-8 safe), the alignment and the values kept with it; the right
// text empties and the main font becomes 15. Nothing without a bar.
void scr_title_bar_set(u32 alignment, u32 value, u8 busy_mark, const char *text, u32 data);
void scr_title_bar_set_right(const char *text);
// Sets the right text in font, then makes main + " " + right fit the bar's width and side space
// by cutting the main text (cut 1) or the right text (cut 2) a byte at a time (never inside a
// UTF-8 sequence); other cut values cut nothing.
void scr_title_bar_set_right_fitted(const char *text, u32 font, u32 cut);
void scr_title_bar_set_font(u32 font);
void scr_title_bar_busy_on(u32 reasons);
void scr_title_bar_busy_off(u32 reasons);
u32 scr_title_bar_busy_reasons(void);
u8 scr_title_bar_busy_step(void);
u8 scr_title_bar_busy_timer_valid(void);
void scr_title_bar_busy_timer_delete(void);
void scr_title_bar_hide(void);
void scr_title_bar_show(void);
u8 scr_title_bar_is_mapped(void);
s16 scr_title_bar_height(void);  // 0 without a bar
void scr_title_bar_repaint_if_dirty(void);
// Where a text of width w starts on a bar of width bar_w with the text margin m, by alignment.
s16 scr_title_bar_text_x(u32 alignment, u32 bar_w, u32 w, s16 m);

enum : s32 {
    SCR_TITLE_EVLOG_NO_WINDOW = 103,  // (screen id, 0): the bar's window could not be made
};
