// ui/screens/scr_head_choice.cpp: the head choice list, screen 405 opened by screen 412's hook:
// the current head's named entries to choose from.
#include "ui/screens/scr_choice.h"

#include "ui/engine/ui_event.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_requests.h"

namespace {

constexpr u32 SCREEN_LIST = 405;
constexpr u32 TITLE = 241;
constexpr u32 EXTRA_VALUE = 7;
constexpr u32 EXTRA_TEXT = 929;
constexpr u32 NO_ENTRIES_TEXT = 905;
constexpr u32 REQUEST_ENTRY = 24;
constexpr u32 ENTRIES = 4;
constexpr u32 NAME_BYTES = SCR_CHOICE_TEXT_BYTES;

// The entries' names stay here while the list copies them into its rows.
char g_names[ENTRIES][NAME_BYTES];

}  // namespace

PwWindow *scr_head_choice_open(PwWindow *, u32, u32 argument, u32) {
    ScreenDescriptor d;
    scr_desc_init(&d, SCREEN_LIST, TITLE, scr_head_choice_select);
    if (uisvc_head_extra_entry() != 0) {
        scr_desc_add_item(&d, EXTRA_VALUE, EXTRA_TEXT);
    }
    for (u32 i = 0; i < ENTRIES; ++i) {
        u32 type = 0;
        g_names[i][0] = '\0';
        if (uisvc_head_entry(i, g_names[i], NAME_BYTES, &type) != 0 && g_names[i][0] != '\0') {
            scr_desc_add_item_text(&d, i + 1, g_names[i]);
        }
    }
    if (d.item_count == 0) {
        ui_post_event_code6();
        ShowTimedNotice(NO_ENTRIES_TEXT);
        return nullptr;
    }
    const bool extra = uisvc_head_extra_entry() != 0 && uisvc_head_extra_chosen() != 0;
    scr_desc_set_preselected(&d, extra ? EXTRA_VALUE : uisvc_head_entry_index() + 1);
    scr_desc_set_cursor_cb(&d, scr_head_choice_range);
    ui_post_event_code5();
    return scr_desc_show(&d, argument);
}

u32 scr_head_choice_select(PwWindow *, u32 value) {
    scr_req_send_1c49(0, nullptr, value - 1, REQUEST_ENTRY, 0, 0, 0);
    return 2;
}

u32 scr_head_choice_range(PwWindow *window) {
    ScrChoiceRecord *r = scr_choice_of(window);
    if (r == nullptr) {
        return 0;
    }
    if (r->count == 0 || r->rows[0].value != EXTRA_VALUE) {
        ShowTimedNotice(NO_ENTRIES_TEXT);
        return 0;
    }
    // The extra entry alone.
    r->count = 1;
    r->first = 0;
    r->last = 0;
    r->cursor = 0;
    return 1;
}
