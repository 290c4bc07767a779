// ui/screens/status_bar.h: the status bar, the strip of small icons at the top of the display.
//
// One window (screen kind 9), created once through the screens' window factory. It owns up to
// 15 indicator objects (ui/screens/status_ind.h) and decides which of them exist, where they
// stand, when they are repainted and when they blink; the indicators decide what they draw.
// The bar shows ten indicator ids, left to right: 13, 23, 3, 21, 14, 26, 8, 2, 25, 22. The first
// nine are packed from the left margin and the spare width is spread between them; 22 stands at
// the right margin.
//
// Calls: the UIMMI_ENGINE task only. The blink and refresh timers only toggle the phase and
// send messages to the engine task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_window.h"

constexpr u32 SCR_STATUS_BAR_KIND = 9;
constexpr u32 SCR_STATUS_SLOTS = 15;
constexpr u32 SCR_STATUS_IDS = 29;     // indicator ids 0..28; 0 marks a free slot
constexpr u32 SCR_STATUS_ORDER = 10;   // the ids the bar shows
constexpr u32 SCR_STATUS_FONT = 10;    // the icon font
constexpr u32 SCR_STATUS_BLINK_MS = 1000;
constexpr u32 SCR_STATUS_REFRESH_SOON_MS = 100;
constexpr MessageId SCR_MSG_STATUS_BLINK = 0x8037;
constexpr MessageId SCR_MSG_STATUS_REFRESH = 0x8038;
constexpr u32 SCR_STATUS_REFRESH_BYTES = 12;  // head, then the indicator id (u32) at byte 8

extern const u32 scr_status_bar_order[SCR_STATUS_ORDER];

struct StatusIndicatorOps;

struct StatusSlot {
    u32 id;  // 0: free
    void *object;
    const StatusIndicatorOps *ops;
};

struct StatusPosition {
    s16 x;
    s16 y;
};

struct StatusBar {
    UiScreenHead head;  // kind 9; colours from layout entries 24 and 25
    StatusSlot slots[SCR_STATUS_SLOTS];
};

PwWindow *scr_status_bar_create(PwWindow *parent, u32 screen_id, u32 a, u32 b);
PwWindow *scr_status_bar_window(void);  // the bar, or null
StatusBar *scr_status_bar_record(void);  // its record, or null
// Stores the indicator in the first free slot; 1 when it was kept. Refused (0) without a bar,
// while registration is disabled, or when the id has a slot already: the caller still owns the
// object and frees it.
u8 scr_status_bar_register(u32 id, void *object, const StatusIndicatorOps *ops);
void scr_status_bar_remove(u32 id);
void scr_status_bar_layout(PwWindow *bar, u8 keep, u8 test);
void scr_status_bar_relayout(u8 test);
// The layout's placing step over the width table (which it may shrink): ids 13, 8 and 3 lose a
// pixel each when the widths exceed the bar; the bar order's ids are packed from the margin at
// baseline y and the spare width spread between them; id 22 stands at the right margin. Ids
// without an indicator get y := below (under the display).
void scr_status_bar_place(u32 width[SCR_STATUS_IDS], StatusPosition position[SCR_STATUS_IDS],
                          s16 margin, s16 bar_width, s16 y, s16 below);
void scr_status_bar_request_refresh(u32 id);
void scr_status_bar_refresh_indicator(const TaskMessage *message);
void scr_status_bar_request_refresh_soon(void);
void scr_status_bar_invalidate(void);
// The blink tick's repaint: invalidates the bar when what it would draw now (the blink phase
// turned, an indicator's state moved) differs from what its last paint drew, and leaves an
// unchanged picture unmarked.
void scr_status_bar_blink_repaint(void);
void scr_status_bar_repaint_if_dirty(void);
void scr_status_bar_paint(PwGC *gc);
void scr_status_bar_show(void);
void scr_status_bar_hide(u32 with_title);
void scr_status_bar_destroy(void);
void scr_status_bar_enable_indicators(void);
void scr_status_bar_disable_indicators(void);
u8 scr_status_bar_indicators_enabled(void);
s16 scr_status_bar_width(void);
s16 scr_status_bar_height(const PwWindow *window);  // the bar's height, 0 without a bar
s16 scr_status_bar_icon_ascent(void);
s16 scr_status_bar_pad_top(void);
s16 scr_status_bar_margin(void);
void scr_status_bar_blink_start(void);
void scr_status_bar_blink_stop(void);
void scr_status_bar_blink_tick(void);
u8 scr_status_bar_blink_phase(void);
// The layout's tables, by id: widths (0 = absent) and positions relative to the bar.
u32 scr_status_bar_width_of(u32 id);
StatusPosition scr_status_bar_position_of(u32 id);

enum : s32 {
    SCR_STATUS_EVLOG_NO_WINDOW = 136,    // (screen id, 0): the bar's window could not be made
    SCR_STATUS_EVLOG_REMOVE_NO_BAR = 430,  // (id, 0)
    SCR_STATUS_EVLOG_DESTROY_NO_RECORD = 524,
};
