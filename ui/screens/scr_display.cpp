// ui/screens/scr_display.cpp
#include "ui/screens/scr_display.h"

// MINIMAL BODY until the UI mode entry is built: answers nothing.
u32 scr_mode_enter(u32) { return 0; }

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_hw_setup(void) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_hw_teardown(void) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_clear(u32) {}

// MINIMAL BODY until the UI mode entry is built: answers nothing.
const DisplayGeometry * scr_display_geometry(void) { return nullptr; }

// MINIMAL BODY until the UI mode entry is built: answers nothing.
u32 scr_display_present(void) { return 0; }

// MINIMAL BODY until the UI mode entry is built: answers nothing.
u32 scr_display_is_colour(void) { return 0; }

// MINIMAL BODY until the UI mode entry is built: answers nothing.
u32 scr_display_mode(void) { return 0; }

// MINIMAL BODY until the UI mode entry is built: answers nothing.
u32 scr_display_level_is_3_or_4(void) { return 0; }

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_set_level(u32) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_set_level_temp(u32) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_restore_level(void) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_set_off(u32) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_set_flip(u32) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_toggle_flip(void) {}

// MINIMAL BODY until the UI mode entry is built: answers nothing.
u32 scr_display_flip(void) { return 0; }

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_load_settings(void) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_timer_cb(void) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_timer_restart(void) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_set_update_cb(ScrDisplayUpdateFn) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_update_cb_run(void) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_board_hook(u32) {}

// MINIMAL BODY until the UI mode entry is built: does nothing.
void scr_display_push(void) {}
