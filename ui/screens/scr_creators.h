// ui/screens/scr_creators.h: the creators that open a screen of each screen kind, the menus built
// from display records, and leaving the menus.
//
// Each creator takes (parent, screen id, argument, node) and returns the new window unmapped, or
// null; scr_open (ui/screens/scr_window.h) maps it and gives it the focus.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/home/home_screen.h"  // home_create: kind 1
#include "ui/screens/scr_softkey_bar.h"     // scr_softkey_bar_create: kind 10
#include "ui/screens/scr_title_bar.h"       // scr_title_bar_create: kind 11
#include "ui/screens/scr_shared.h"          // scr_leave_menus

PwWindow *scr_choice_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);          // kind 3
PwWindow *list_screen_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);         // kind 4
void list_screen_first_fill(PwWindow *window);
PwWindow *scr_entry_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);           // kind 6
PwWindow *scr_dialog_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);          // kind 7
PwWindow *scr_status_bar_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);      // kind 9
PwWindow *scr_clock_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);           // kind 12

// Menus of screen ids 426..443 show their node of the programmed menu tree (scr_menu_open).
void scr_menu_rebuild(PwWindow *menu);  // entries again from the node, the cursor on its entry
// The icon test's step: the seconds counter of screen 409 while it is active, else 0.
