// ui/screens/scr_creators.cpp: the screen creators by kind, the display-record menus and leaving
// the menus.
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_manager.h"

#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/list_box.h"
#include "ui/screens/scr_choice.h"

// A menu takes back the focus from the screen that closes over it: its entries again from its
// node, the cursor on the same entry.
void scr_menu_rebuild(PwWindow *menu) {
    ScrChoiceRecord *r = scr_choice_of(menu);
    if (r != nullptr && r->head.screen_kind == SCR_MENU_KIND) {
        scr_menu_refresh_rows(r, list_box_rows(r->box));
    }
}

