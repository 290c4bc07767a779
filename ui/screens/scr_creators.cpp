// ui/screens/scr_creators.cpp: the screen creators by kind, the display-record menus and leaving
// the menus.
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_manager.h"

#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_window.h"

// MINIMAL BODY until the digit entry screens are built: an empty focusable window over its
// parent that tells the radio side its dial kind; it takes no keys.
PwWindow *scr_entry_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    if (parent == nullptr) {
        parent = scr_active_window();
        if (parent == nullptr) {
            return nullptr;
        }
    }
    UiScreenHead head{};
    head.screen_id = screen_id;
    head.screen_kind = 6;
    head.node = node;
    head.argument = arg;
    head.left_key_target = SCR_TARGET_NONE;
    head.right_key_target = SCR_TARGET_NONE;
    PwWindow *w = scr_window_create(parent, 0, 0, parent->width, parent->height, &head,
                                    sizeof(UiEntryRecord));
    if (w == nullptr) {
        return nullptr;
    }
    if (screen_id != 135 && screen_id != 137) {
        scr_entry_announce(static_cast<u16>(screen_id));
    }
    w->focusable = 1;
    scr_install_handlers(w, scr_clear_window, [](PwEvent *e) -> s32 {
        if (e->type == PW_EV_UNLINKED) {
            scr_window_free(e->window);
        }
        return e->type == PW_EV_UNLINKED ? 1 : 0;
    });
    return w;
}

// MINIMAL BODY until the display-record menus are built: no screen has a display record.
const void *scr_menu_display_record(u32) { return nullptr; }
PwWindow *scr_menu_create(PwWindow *, u32, u32, const void *) { return nullptr; }
void scr_menu_rebuild(PwWindow *) {}

// MINIMAL BODY until the shared screen operations are built: the menus stay open.
void scr_leave_menus(u32) {}

// MINIMAL BODY until the seconds-counter screen is built: the icon test never runs.
u32 scr_info409_counter(void) { return 0; }
