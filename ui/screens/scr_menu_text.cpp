// ui/screens/scr_menu_text.cpp
#include "ui/screens/scr_menu_text.h"

#include "hooks/evlog.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_api.h"
#include "ui/engine/uimsg_dialogs.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 SCREEN_MENUS_BASE = 84;
constexpr u32 OPTION_SEND = 65;
constexpr u32 OPTION_LEAVE = 66;
constexpr u32 OPTION_CLEAR = 63;
constexpr u32 OPTION_EMPTY = 40;
constexpr u32 TITLE_ENTRY = 227;
constexpr u32 TITLE_CHOICE = 228;
constexpr u32 NOTICE_KEPT = 829;
constexpr u32 NOTICE_NOT_KEPT = 830;

// The screens above screen 84 close: the window directly above it in the focused chain (none
// when the home screen comes first). Run as a deferred call, so that no screen closes under the
// procedure that asked for it.
void close_above_menus(void *) {
    PwWindow *above = scr_find_above(scr_focus_window_get(), SCREEN_MENUS_BASE, 0);
    if (above != nullptr) {
        scr_window_destroy(above);
    }
}

void leave_menus() { msg_post_call(TASK_UIMMI_ENGINE, close_above_menus); }

PwWindow *above_menus_or_self(PwWindow *window) {
    PwWindow *above = scr_find_above(window, SCREEN_MENUS_BASE, 0);
    return above != nullptr ? above : window;
}
PwWindow *above_entry_or_self(PwWindow *window) {
    PwWindow *above = scr_find_above(window, TEXT_ENTRY_SCREEN, 0);
    return above != nullptr ? above : window;
}

}  // namespace

void menu_text_edit(void) { ui_access_check_then(menu_text_edit_open); }

void menu_text_edit_open(void) {
    PwWindow *w = text_entry_create(nullptr, 0);
    if (w == nullptr) {
        return;
    }
    scr_set_hook(w, menu_text_hook);
    const u8 head = ui_current_head();
    char text[MENU_TEXT_BYTES + 1] = {};
    ui_hs_copy_menu_text(head, text);
    text_entry_open_bytes(w, TITLE_ENTRY, nullptr, text, ui_hs_menu_flag_b(head), 1, 2, 20,
                          menu_text_callback);
}

s32 menu_text_callback(PwWindow *, const char *text, u8, u8, u8 modified, u32 event, u8 *out) {
    switch (event) {
    case 0: *out = 1; return 0;
    case 1:
    case 2: {
        ScreenDescriptor d{};
        scr_desc_init(&d, MENU_TEXT_CHOICE_SCREEN, TITLE_CHOICE, menu_text_choice);
        if (modified != 0) {
            scr_desc_add_item_code(&d, OPTION_SEND);
        }
        scr_desc_add_item_code(&d, OPTION_LEAVE);
        if (ui_hs_menu_flag_a(ui_current_head()) == 0) {
            scr_desc_add_item_code(&d, OPTION_CLEAR);
        }
        if (text != nullptr && text[0] != '\0') {
            scr_desc_add_item_code(&d, OPTION_EMPTY);
        }
        scr_desc_show(&d, 0);
        return 0;
    }
    default: return 2;
    }
}

u32 menu_text_choice(PwWindow *window, u32 option) {
    PwWindow *entry = window != nullptr ? window->parent : nullptr;
    const TextEntry *e = text_entry_of(entry);
    switch (option) {
    case OPTION_SEND:
        uimsg_send_1d4a(e != nullptr ? e->text : "", 0);
        return 3;
    case OPTION_CLEAR:
        uimsg_send_1d4a("", 1);
        return 0;
    case OPTION_LEAVE:
        leave_menus();
        ui_post_event_code5();
        return 3;
    case OPTION_EMPTY:
        if (e != nullptr) {
            text_entry_set_text(entry, "");
            text_entry_mark_modified(entry);
        }
        ui_post_event_code5();
        return 0;
    default:
        evlog_record(MENU_TEXT_EVLOG_OPTION, CALLER, option, 0);
        return 3;
    }
}

s32 menu_text_hook(PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(event->message);
    if (m->id != uimsg_1d4b::ID) {
        return 0;
    }
    if (uimsg_u8(m, uimsg_1d4b::DONE) != 0) {
        leave_menus();
        ui_post_event_code5();
    } else if (uimsg_u8(m, uimsg_1d4b::KEPT) != 0) {
        scr_notice_with_callback(NOTICE_KEPT, above_menus_or_self);
        ui_post_event_code5();
    } else {
        scr_notice_with_callback(NOTICE_NOT_KEPT, above_entry_or_self);
        ui_post_event_code6();
    }
    return 1;
}
