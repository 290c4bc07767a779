// ui/screens/scr_manager.cpp
#include "ui/screens/scr_manager.h"

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_display_root(PwDisplay *) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_open_start_screen(PwDisplay *, u32) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
s32 scr_start_cb_home(PwDisplay *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
s32 scr_start_cb_mode7(PwDisplay *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
s32 scr_start_cb_mode8(PwDisplay *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
s32 scr_start_cb_mode9(PwDisplay *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
s32 scr_start_cb_halt(PwDisplay *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
s32 scr_start_cb_bare(PwDisplay *) { return 0; }

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_start_guard_clear(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_shutdown_display(u32) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_display_is_up(void) { return 0; }

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_reopen_status_screen(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_home_please_wait(u32) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
PwDisplay * scr_display(void) { return nullptr; }

// MINIMAL BODY until the screen manager is built: does nothing.
void ui_post_refresh_once(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_refresh_if_pending(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_refresh_now(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_open_266_on_base(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_forward_id_to_active(MessageId) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_post_805a(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_paint_hook(PwWindow *, PwGC *) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_paint(PwWindow *, ScrPaintFn) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_install_handlers(PwWindow *, ScrPaintFn, ScrWindowProc) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_window_redraw(PwWindow *) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_redraw_tree(PwWindow *, u32) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_request_redraw(PwDisplay *, const void *) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_redraw_pass(u32) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_engine_ready(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_engine_stop(void) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_redraw_count(void) { return 0; }

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_post_display_poll(u32) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_display_poll(u32) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_map_windows(PwWindow *, PwWindow *) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_show_window(PwWindow *) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_focus_window(PwWindow *) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
PwWindow * scr_active_window(void) { return nullptr; }

// MINIMAL BODY until the screen manager is built: answers nothing.
PwWindow * scr_focus_window_get(void) { return nullptr; }

// MINIMAL BODY until the screen manager is built: answers nothing.
PwWindow * scr_root_window(void) { return nullptr; }

// MINIMAL BODY until the screen manager is built: answers nothing.
PwWindow * scr_base_window(void) { return nullptr; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_focused_kind(void) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_active_screen_id(void) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_window_has_focus(PwWindow *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_focus_is_kind4_idle(void) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
PwWindow * scr_find_screen(u32, u32 *) { return nullptr; }

// MINIMAL BODY until the screen manager is built: answers nothing.
PwWindow * scr_find_screen_window(u32) { return nullptr; }

// MINIMAL BODY until the screen manager is built: answers nothing.
PwWindow * scr_find_below(PwWindow *, u32, u32) { return nullptr; }

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_for_each_screen(void *, ScrEachFn) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_screen_path_contains(u32, u32) { return 0; }

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_close_base_children(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_notify_destroy_all(void) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_root_geometry(s32 *, s32 *, s32 *, s32 *) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
ScreenParams * scr_record(PwWindow *) { return nullptr; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_screen_id(PwWindow *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_screen_kind_of(PwWindow *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_screen_value_of(PwWindow *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
void * scr_owned_buffer(PwWindow *) { return nullptr; }

// MINIMAL BODY until the screen manager is built: answers nothing.
void * scr_take_owned_buffer(PwWindow *) { return nullptr; }

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_owned_buffer(PwWindow *, void *) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_aux_value(PwWindow *, u32) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_left_softkey(PwWindow *, u16) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_right_softkey(PwWindow *, u16) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_left_softkey_shown(PwWindow *) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_right_softkey_shown(PwWindow *) { return 0; }

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_title_by_title_id(PwWindow *, u16) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_title_by_text_id(PwWindow *, u16) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_title_by_screen(PwWindow *, u32) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_selection_value(PwWindow *, u32) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_set_not_normal_flag(PwWindow *) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_params_init(ScreenParams *, u32, u32) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_last_key_code(void) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_last_key_source(void) { return 0; }

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_last_key_set(u32, u32) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_start_guard(void) { return 0; }

// MINIMAL BODY until the screen manager is built: answers nothing.
u32 scr_display_polled(void) { return 0; }

// MINIMAL BODY until the screen manager is built: does nothing.
void pw_print_sink(const char *, ...) {}

// MINIMAL BODY until the screen manager is built: does nothing.
void pw_report_error(void) {}

// MINIMAL BODY until the screen manager is built: answers nothing.
s32 scr_display_hook_none(void) { return 0; }
