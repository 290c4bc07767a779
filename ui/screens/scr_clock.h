// ui/screens/scr_clock.h: the clock screen, screen kind 12, in three modes by screen id: 283
// shows the time and the date in the clock's digit font and closes itself after 60 s (or on soft
// key 1); 284 sets the time (hour, minute and, in the 12-hour form, the AM/PM mark); 287 sets the
// date (day, month, year in the configured date order). A clock that was not valid when the
// screen opened takes the time, then the date, and sends one request for both. Requests go to the
// radio through the UI clock service (0x1D04), whose answer 0x1D05 closes the screen with a
// notice. The screen (the parent, which owns the state, the soft keys and the keys) draws through
// a child window, the clock view, above the soft-key bar.
//
// The year field runs 2000..2099; the view shows the year modulo 100 (2038 shows "38").
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/engine/uisvc_calendar.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

constexpr u32 SCR_CLOCK_KIND = 12;
constexpr u32 SCR_CLOCK_DISPLAY = 283;
constexpr u32 SCR_CLOCK_SET_TIME = 284;
constexpr u32 SCR_CLOCK_SET_DATE = 287;
constexpr u32 SCR_CLOCK_ZONE_LIST = 288;
constexpr MessageId SCR_CLOCK_MSG_TIMER = 0x8052;
constexpr u32 SCR_CLOCK_DISPLAY_MS = 60'000;

struct ClockView;

struct ClockScreen {
    UiScreenHead head;
    u32 mode;  // 0 display, 1 set time, 2 set date
    u8 clock_unset;
    UiDisplayTime time;
    u32 time_field;  // 0 hour, 1 minute, 2 AM/PM
    UiDate date;
    u32 time_source;
    u32 date_field;  // 0 day, 1 month, 2 year
    u32 order[3];
    PwWindow *view;
};

struct ClockView {
    UiScreenHead head;
    u32 mode;
    UiDisplayTime time;
    u32 time_field;
    char hour[4], minute[4], second[4], mark[3], status[21];
    UiDate date;
    u32 date_field;
    u32 order[3];
    char weekday[4], day[4], month[4], year[3];
    const char *display_order[3];
    char separator[2];
    u32 highlight_colour;
    u32 highlight_text_colour;
};

PwWindow *scr_clock_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
void scr_clock_open(void);
s32 scr_clock_event(PwEvent *event);
void scr_clock_paint(PwGC *gc);
void scr_clock_key(PwWindow *window, u32 key_code);
PwWindow *scr_clock_view_create(PwWindow *parent, s16 x, s16 y, s16 width, s16 height,
                                PwWindow **view);
void scr_clock_view_set(ClockView *view, u32 mode, const UiDisplayTime &time, u32 time_field,
                        const UiDate &date, u32 date_field, const u32 order[3], u32 time_source,
                        u32 title_id);
void scr_clock_view_paint(PwGC *gc);
s32 scr_clock_view_event(PwEvent *event);
void scr_clock_timer_expired(void);
ClockScreen *scr_clock_of(PwWindow *window);  // null for a window that is not a clock screen
// One step of the selected field up (scroll key 15) or down (16): the hour within 1..12 or
// 0..23, the minute within 0..59, the AM/PM mark toggled; the day within 1..31, the month within
// 1..12, the year within 2000..2099.
void scr_clock_step_time(ClockScreen *screen, bool up);
void scr_clock_step_date(ClockScreen *screen, bool up);
