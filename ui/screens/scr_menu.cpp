// ui/screens/scr_menu.cpp
#include "ui/screens/scr_menu.h"

#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uisvc_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"

namespace {
u8 next_of(u8 field, u8 count) {
    return count == 0 || field + 1u >= count ? 0 : static_cast<u8>(field + 1);
}
u8 prev_of(u8 field, u8 count) {
    return field == 0 ? static_cast<u8>(count > 0 ? count - 1 : 0) : static_cast<u8>(field - 1);
}
}  // namespace

void menu_prev_current(ScrChoiceRecord *r) { r->cursor = prev_of(r->cursor, r->count); }
void menu_next_current(ScrChoiceRecord *r) { r->cursor = next_of(r->cursor, r->count); }
void menu_next_first(ScrChoiceRecord *r) { r->first = next_of(r->first, r->count); }
void menu_next_last(ScrChoiceRecord *r) { r->last = next_of(r->last, r->count); }

u32 menu_move_down(ScrChoiceRecord *r, u8 wrap) {
    if (r->count == 0 || (r->cursor + 1u >= r->count && wrap == 0)) {
        return 0;
    }
    if (r->cursor == r->last) {
        menu_next_first(r);
        menu_next_last(r);
    }
    menu_next_current(r);
    return 1;
}

u32 menu_move_up(ScrChoiceRecord *r, u8 wrap) {
    if (r->count == 0) {
        return 0;
    }
    if (r->cursor != 0) {
        if (r->cursor != r->first) {
            --r->cursor;
        } else {
            r->first = static_cast<u8>(r->cursor - 1);
            r->last = prev_of(r->last, r->count);
            --r->cursor;
        }
        return 1;
    }
    if (wrap == 0) {
        return 0;
    }
    if (r->first != 0) {
        r->cursor = static_cast<u8>(r->count - 1);
    } else {
        r->first = static_cast<u8>(r->count - 1);
        r->last = prev_of(r->last, r->count);
        r->cursor = static_cast<u8>(r->count - 1);
    }
    return 1;
}

void menu_softkey_marks(const ScrChoiceRecord *r, u8 *left, u8 *right) {
    if (r->count == 1) {
        *left = 0;
        *right = 0;
    } else if (r->wrap != 0) {
        *left = 1;
        *right = 1;
    } else {
        *left = r->cursor != 0 ? 1 : 0;
        *right = r->cursor + 1u < r->count ? 1 : 0;
    }
}

void menu_digit_key(PwWindow *window, u32 key_word) {
    const ScrChoiceRecord *r = scr_choice_of(window);
    if (r == nullptr || r->head.entry_screen_id == 0) {
        return;
    }
    const u32 target = r->head.entry_screen_id;
    const u32 code = key_word_code(key_word);
    if (target == 135 && (code == 11 || code == 12)) {
        return;
    }
    PwWindow *parent = window->parent;
    scr_window_destroy(window);
    scr_open_for(parent, target, key_word, scr_owner_word());
    scr_set_digit_released(0);
}

namespace {
constexpr u32 TARGET_SILENT = 132;
constexpr u32 TARGET_REQUEST = 269;
constexpr u32 TARGET_REFUSED = 11;
constexpr u32 TARGET_HEAD_FUNCTIONS = 303;
constexpr u32 SCREEN_REFUSED = 125;
constexpr u32 NOTICE_REFUSED = 209;
constexpr u32 NOTICE_NO_REQUEST = 446;
constexpr u32 FUNCTION_GATED = 178;
constexpr u32 NOTICE_GATED = 520;
}  // namespace

void menu_select(PwWindow *window) {
    ScrChoiceRecord *r = scr_choice_of(window);
    if (r == nullptr || ui_param_radio_kind_get() == 1) {
        return;
    }
    if (r->count == 0 || r->cursor >= r->count ||
        scr_screen_available(r->rows[r->cursor].screen_id, r->head.screen_id, 1) == 0) {
        ui_post_event_code6();
        return;
    }
    const u32 target = r->rows[r->cursor].screen_id;
    u32 notice = 0;
    if (target == TARGET_REFUSED) {
        notice = NOTICE_REFUSED;
    } else if (target == TARGET_REQUEST && ui_request_active(ui_current_head()) == 0) {
        notice = NOTICE_NO_REQUEST;
    }
    // An entry of function 178 waits for one of the engine's two enabling flags.
    if (scr_menu_node_function(static_cast<u16>(r->rows[r->cursor].value & 0xFFFFu)) ==
            FUNCTION_GATED &&
        uisvc_menu_gate_open() == 0) {
        ShowTimedNotice(NOTICE_GATED);
        ui_post_event_code6();
        return;
    }
    if (notice == NOTICE_REFUSED) {
        scr_open_for(window, SCREEN_REFUSED, 0, scr_owner_word());
        ui_post_event_code6();
        return;
    }
    if (notice == NOTICE_NO_REQUEST) {
        ShowTimedNotice(NOTICE_NO_REQUEST);
        ui_post_event_code5();
        return;
    }
    if (target == TARGET_HEAD_FUNCTIONS) {
        ui_post_refresh_once();
        ui_head_function_query();
        return;
    }
    scr_open_for(window, target, r->head.argument, scr_owner_word());
    if (target == 74 || target == 75 || target == TARGET_SILENT) {
        return;
    }
    // Screens the table marks silent take no beep here (ids past the table count as not silent).
    if (scr_table_flag2_clear(target) != 0) {
        ui_post_event_code5();
    }
}
