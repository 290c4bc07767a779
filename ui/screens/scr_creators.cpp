// ui/screens/scr_creators.cpp: the screen creators by kind, the display-record menus and leaving
// the menus.
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_home.h"
#include "ui/screens/scr_manager.h"

#include "ui/screens/scr_window.h"

// MINIMAL BODY until the home screen is built: a blank screen over its parent, with its record.
PwWindow *home_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    if (parent == nullptr) {
        return nullptr;
    }
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = 1;
    head.node = node;
    head.argument = arg;
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(UiScreenHead));
    if (w != nullptr) {
        w->focusable = 1;
        scr_install_handlers(w, scr_home_paint, nullptr);
    }
    return w;
}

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
