// ui/screens/scr_display.h: entering a UI mode on the screens (screen table, physical display,
// framebuffer, the window library's display and the mode's start screen), the display settings
// kept across restarts (the 180-degree flip and the level of colour displays, NV item 106) and the
// 200 ms display timer.
//
// Calls: the UIMMI_ENGINE task (8) only; scr_display_timer_cb from the timer context (it only
// posts).
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// The display as the board reports it.
struct DisplayGeometry {
    u16 width;          // pixels per row
    u16 pages;          // bytes per column of a 1-bit display (rows of 8 pixels)
    u16 height;         // pixel rows
    u8 *framebuffer;    // null until set up
    u32 display_type;   // 0 none, 2 colour; any other value a 1-bit display
    u32 level;          // colour displays: the shown level (0 is stored as 4)
    u8 bits_per_pixel;  // colour displays: 16 or 4
};

constexpr u32 SCR_DISPLAY_TYPE_NONE = 0;
constexpr u32 SCR_DISPLAY_TYPE_COLOUR = 2;
constexpr u32 SCR_DISPLAY_TIMER_MS = 200;
constexpr u32 SCR_NV_DISPLAY = 106;     // u32 flip, u32 level (big-endian)
constexpr u32 SCR_NV_DISPLAY_BYTES = 8;
constexpr MessageId SCR_MSG_REDRAW = 0x8013;  // to task 8: one byte, non-zero forces

// Event lines (aux words 0 unless told).
enum : s32 {
    SCR_DISPLAY_EVLOG_NO_TYPE = 168,     // no display type even after detection
    SCR_DISPLAY_EVLOG_NO_WIDTH = 173,
    SCR_DISPLAY_EVLOG_NO_PAGES = 174,
    SCR_DISPLAY_EVLOG_NO_HEIGHT = 175,
    SCR_DISPLAY_EVLOG_NO_SIZE = 1161,    // the engine reports width or height 0 (width, height)
    SCR_DISPLAY_EVLOG_REFUSED = 1184,    // the window library's display did not open
};

// Enters a UI mode (anything outside 6..13 as 10): 1 when the display is up (or for mode 13,
// which builds nothing), 0 when the window library refused the display.
u32 scr_mode_enter(u32 mode);

void scr_display_hw_setup(void);
void scr_display_hw_teardown(void);
void scr_display_clear(u32 flag);
const DisplayGeometry *scr_display_geometry(void);

u32 scr_display_present(void);
u32 scr_display_is_colour(void);
// The colour scheme: 3 while the dark override is set, else on a colour display the selected
// scheme (1..5, 1 at start), else 1.
u32 scr_colour_scheme(void);
// Selects a colour display's scheme (outside 1..5: unchanged) and sets or clears the dark
// override; on a monochrome display the override is not set.
void scr_colour_scheme_set(u32 selected, u32 dark);
u32 scr_display_mode(void);             // 3 while off; a colour display's level; else 1
u32 scr_display_level_is_3_or_4(void);
void scr_display_set_level(u32 level);
void scr_display_set_level_temp(u32 level);
void scr_display_restore_level(void);
void scr_display_set_off(u32 flag);
void scr_display_set_flip(u32 on);
void scr_display_toggle_flip(void);
u32 scr_display_flip(void);
void scr_display_load_settings(void);

void scr_display_timer_cb(void);        // posts SCR_MSG_REDRAW (byte 0) to task 8
void scr_display_timer_restart(void);
// The display-update callback: called by the display poll with the geometry and two zeros.
using ScrDisplayUpdateFn = void (*)(const DisplayGeometry *geometry, u32 a, u32 b);
void scr_display_set_update_cb(ScrDisplayUpdateFn fn);
void scr_display_update_cb_run(void);
void scr_display_board_hook(u32 value);
// Pushes the framebuffer to the display device (the board display driver).
void scr_display_push(void);
// 1 when the display is remote or of type 3 or 4: the soft-key bar's alternate style.
u32 scr_display_alt_style(void);
