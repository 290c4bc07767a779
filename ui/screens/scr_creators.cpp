// ui/screens/scr_creators.cpp: the screen creators by kind, the display-record menus and leaving
// the menus.
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_manager.h"

#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/list_box.h"
#include "ui/screens/scr_choice.h"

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

// A menu takes back the focus from the screen that closes over it: its entries again from its
// node, the cursor on the same entry.
void scr_menu_rebuild(PwWindow *menu) {
    ScrChoiceRecord *r = scr_choice_of(menu);
    if (r != nullptr && r->head.screen_kind == SCR_MENU_KIND) {
        scr_menu_refresh_rows(r, list_box_rows(r->box));
    }
}

// MINIMAL BODY until the seconds-counter screen is built: the icon test never runs.
u32 scr_info409_counter(void) { return 0; }
