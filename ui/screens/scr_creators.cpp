// ui/screens/scr_creators.cpp: the screen creators by kind, the display-record menus and leaving
// the menus.
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_manager.h"

#include "ui/screens/scr_window.h"

// MINIMAL BODY until the choice screens, lists, digit entry, dialogs, bars and clock are built:
// no window is made.
PwWindow *scr_choice_create(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *list_screen_create(PwWindow *, u32, u32, u32) { return nullptr; }
void list_screen_first_fill(PwWindow *) {}
PwWindow *scr_entry_create(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *scr_dialog_create(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *scr_status_bar_create(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *scr_softkey_bar_create(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *scr_title_bar_create(PwWindow *, u32, u32, u32) { return nullptr; }
PwWindow *scr_clock_create(PwWindow *, u32, u32, u32) { return nullptr; }

// MINIMAL BODY until the display-record menus are built: no screen has a display record.
const void *scr_menu_display_record(u32) { return nullptr; }
PwWindow *scr_menu_create(PwWindow *, u32, u32, const void *) { return nullptr; }
void scr_menu_rebuild(PwWindow *) {}

// MINIMAL BODY until the shared screen operations are built: the menus stay open.
void scr_leave_menus(u32) {}
