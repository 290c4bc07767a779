// ui/screens/scr_manager.h: the screen manager: the display and its root window, the base screen
// window that a UI mode starts with, the chain of open screen windows (a screen opened from
// another is its child window, so the chain from the focus window up to the root is the stack of
// open screens), the focus, the pending refresh and the redraw pass.
//
// Every screen window carries a screen record that starts with a ScreenParams block.
//
// Calls: the UIMMI_ENGINE task (8) only; other tasks post to it.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "ui/pw/pw_gc.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"

struct PwColour;

constexpr u32 SCR_SCREEN_COUNT = 444;      // screen ids 0..443
constexpr u32 SCR_TITLE_BYTES = 41;
constexpr u32 SCR_ARGS_BYTES = 148;
constexpr u32 SCR_START_GUARD_MS = 1500;
constexpr MessageId SCR_MSG_ENGINE_STATE = 0x8402;  // to task 8: one byte (0, 1, 4, 5)
constexpr MessageId SCR_MSG_805A = 0x805A;          // to task 8: one byte 0

// The parameter block a screen is opened from: the screen table's entry for its id (screen kind,
// table byte, selection value, arguments), its title and softkey labels, and the opener's value.
// The window layer copies what its screen head holds into the new record (ui/screens/scr_window.h);
// the screen's open operation keeps the rest.
struct ScreenParams {
    u32 screen_id;
    u32 screen_kind;
    u32 platform_code;
    u32 aux_value;
    PwPaintProc paint;
    const PwColour *layout0;
    const PwColour *layout1;
    u32 redraw_requested;
    char title[SCR_TITLE_BYTES];
    SoftkeyLabel left_softkey;
    SoftkeyLabel right_softkey;
    u32 value;
    void *owned_buffer;
    u8 table_byte;
    u32 selection_value;
    s32 marker;                  // -1 after scr_params_init
    u8 args[SCR_ARGS_BYTES];     // menu screens: the first u16 is the menu node
};

// Event lines.
enum : s32 {
    SCR_MGR_EVLOG_NO_BASE = 399,
    SCR_MGR_EVLOG_DROPPED = 601,        // (mode, message id): the display is down
    SCR_MGR_EVLOG_PW_ERROR = 1031,
    SCR_MGR_EVLOG_NULL_PAINT = 1519,
    SCR_MGR_EVLOG_NO_RECORD = 1570,
    SCR_MGR_EVLOG_NO_PAINT = 1625,
    SCR_MGR_EVLOG_NO_ROOT = 1828,
    SCR_MGR_EVLOG_ACTIVE_NO_PAINT = 1866,
};

// --- Start and shutdown --------------------------------------------------------------------------
void scr_set_display_root(PwDisplay *display);
void scr_open_start_screen(PwDisplay *display, u32 screen_id);
s32 scr_start_cb_home(PwDisplay *display);
s32 scr_start_cb_mode7(PwDisplay *display);
s32 scr_start_cb_mode8(PwDisplay *display);
s32 scr_start_cb_mode9(PwDisplay *display);
s32 scr_start_cb_halt(PwDisplay *display);
s32 scr_start_cb_bare(PwDisplay *display);
void scr_start_guard_clear(void);
void scr_shutdown_display(u32 value);
u32 scr_display_is_up(void);
void scr_mark_display_up(void);  // the mode entry set the display up
void scr_reopen_status_screen(void);
void scr_home_please_wait(u32 show);
PwDisplay *scr_display(void);

// --- Refresh and messages -----------------------------------------------------------------------
// Any number of requests before the engine task runs produce one refresh.
void ui_post_refresh_once(void);
void scr_refresh_if_pending(void);
void scr_refresh_now(void);
void scr_open_266_on_base(void);
// While the display is up: a pending refresh first, then the message (borrowed) to the focus
// window, bubbling up to the root; dropped while the display is down.
void scr_forward_to_active(const TaskMessage *msg);
void scr_forward_id_to_active(MessageId id);
void scr_post_805a(void);

// --- Redraw -------------------------------------------------------------------------------------
// Marks the painted window's record redraw requested; the redraw pass paints it.
void scr_paint_hook(PwGC *gc);
void scr_set_paint(PwWindow *window, PwPaintProc paint);
void scr_install_handlers(PwWindow *window, PwPaintProc paint, PwEventProc proc);
void scr_window_redraw(PwWindow *window);
void scr_redraw_tree(PwWindow *window, u32 force);
// The window library's redraw hook: the first request posts SCR_MSG_REDRAW (byte 0) to task 8.
void scr_request_redraw(PwDisplay *display, const PwRect *area);
void scr_redraw_pass(u32 force);
void scr_engine_ready(void);
void scr_engine_stop(void);
u32 scr_redraw_count(void);
void scr_post_display_poll(u32 value);
void scr_display_poll(u32 value);

// --- Focus and chain ----------------------------------------------------------------------------
void scr_map_windows(PwWindow *window, PwWindow *second);
void scr_show_window(PwWindow *window);
void scr_focus_window(PwWindow *window);
PwWindow *scr_active_window(void);
PwWindow *scr_focus_window_get(void);
PwWindow *scr_root_window(void);
// The base screen's own close (its unlinked event): the manager forgets it, so that no refresh
// reaches a window that is gone.
void scr_base_unlinked(PwWindow *window);
PwWindow *scr_base_window(void);
void scr_manager_reset_for_tests(void);  // forgets the windows (a new heap in a test)
u32 scr_focused_kind(void);
u32 scr_active_screen_id(void);
u32 scr_window_has_focus(PwWindow *window);
u32 scr_focus_is_kind4_idle(void);
PwWindow *scr_find_screen(u32 screen_id, u32 *depth);
PwWindow *scr_find_screen_window(u32 screen_id);
PwWindow *scr_find_below(PwWindow *window, u32 id_a, u32 id_b);
using ScrEachFn = u32 (*)(void *data, PwWindow *window, u32 is_active);
void scr_for_each_screen(void *data, ScrEachFn fn);
u32 scr_screen_path_contains(u32 screen_a, u32 screen_b);
void scr_close_base_children(void);
void scr_notify_destroy_all(void);
void scr_root_geometry(s32 *x, s32 *y, s32 *width, s32 *height);

// --- Screen records -----------------------------------------------------------------------------
UiScreenHead *scr_record(PwWindow *window);  // null without window or record
u32 scr_screen_id(PwWindow *window);
// The owner value given to screens opened from the current one: the node of the current head
// (this unit's own node without one).
u32 scr_owner_word(void);
// Installs (or with null removes) a screen's pre-event hook: it sees every event before the
// screen's own procedure and ends the handling with a nonzero answer.
void scr_set_hook(PwWindow *window, PwEventProc hook);
// The screen's own event procedure (the one a pre-event hook stands before).
PwEventProc scr_own_proc(const PwWindow *window);
// The window directly above the nearest screen screen_id in window's chain (window itself when
// its parent is that screen); null when the chain reaches the home screen (id 1) or its root
// first. mode: 0 (the only form).
PwWindow *scr_find_above(PwWindow *window, u32 screen_id, u32 mode);
u32 scr_screen_kind_of(PwWindow *window);
u32 scr_screen_value_of(PwWindow *window);
void *scr_owned_buffer(PwWindow *window);
void *scr_take_owned_buffer(PwWindow *window);
void scr_set_owned_buffer(PwWindow *window, void *buffer);
void scr_set_aux_value(PwWindow *window, u32 value);
void scr_set_left_softkey(PwWindow *window, u16 label_id);
void scr_set_right_softkey(PwWindow *window, u16 label_id);
u32 scr_left_softkey_shown(PwWindow *window);
u32 scr_right_softkey_shown(PwWindow *window);
void scr_set_title_by_title_id(PwWindow *window, u16 title_id);
void scr_set_title_by_text_id(PwWindow *window, u16 text_id);
void scr_set_title_by_screen(PwWindow *window, u32 screen_id);
void scr_set_selection_value(PwWindow *window, u32 value);
void scr_set_not_normal_flag(PwWindow *window);
void scr_params_init(ScreenParams *params, u32 value, u32 platform_code);

u32 scr_last_key_code(void);
u32 scr_last_key_source(void);
void scr_last_key_set(u32 code, u32 source);
u32 scr_start_guard(void);
u32 scr_display_polled(void);

// The window library's hooks pw_print_sink and pw_report_error (ui/pw/pw_window.h) are defined
// here; scr_display_hook_none is the driver record's spare hook.
void scr_display_hook_none(void);
