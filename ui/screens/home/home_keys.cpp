// ui/screens/home/home_keys.cpp: the keys of the home screen.
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/ui_call.h"
#include "ui/screens/home/home_keys.h"

#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/home/home_calls.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_info.h"
#include "ui/screens/home/home_views.h"
#include "ui/screens/list_client.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/list_browse.h"
#include "ui/screens/list_screens.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_timing.h"
#include "ui/screens/scr_window.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 KEY_LEFT = 13;
constexpr u32 KEY_RIGHT = 14;
constexpr u32 KEY_UP = 15;
constexpr u32 KEY_DOWN = 16;
constexpr u32 TARGET_NO_OPEN = 120;
constexpr u32 TARGET_LIST_209 = 209;
constexpr u32 TARGET_CALL_NUMBER = 428;
constexpr u32 TEXT_DIAL_KIND = 951;
constexpr u32 REQUEST_MESSAGE_CALL = 16;
constexpr u32 REQUEST_STATUS_CALL = 17;
constexpr u32 REQUEST_KIND_UNIT = 3;

void accept() { ui_post_event_code5(); }
void refuse() { ui_post_event_code6(); }

u32 available(u32 target) { return scr_screen_available(target, 0, 0); }

void open_for(HomeRecord *r, PwWindow *w, u32 target, u32 arg) {
    scr_open_for(w, target, arg, r->head.node);
}

void right_default(HomeRecord *r, PwWindow *w) {
    home_compose(r, w);
    const u32 t = r->head.right_key_target;
    if (available(t) == 0) {
        refuse();
        return;
    }
    accept();
    if (t != TARGET_NO_OPEN) {
        open_for(r, w, t, 0);
    }
}

void right_key(HomeRecord *r, PwWindow *w) {
    if (browse_take_if_in_list(w, r)) {
        return;
    }
    switch (home_state_get()) {
    case HOME_STATE_STATUS:
        if (home_state7_right_key() != 0) {
            accept();
        } else {
            right_default(r, w);
        }
        break;
    case HOME_STATE_MESSAGE:
        if (home_message_right_key() != 0) {
            accept();
        } else {
            right_default(r, w);
        }
        break;
    case HOME_STATE_CALL_TEXTS:
        if (ui_radio_state_is_1() != 0) {
            ui_call_action_0();
            accept();
        } else {
            right_default(r, w);
        }
        break;
    case HOME_STATE_ENGINE_TEXT: refuse(); break;
    default: right_default(r, w); break;
    }
}

void updown_key(HomeRecord *r, PwWindow *w, u32 code) {
    u32 f = r->head.updown_function;
    home_compose(r, w);
    if (r->key_highlight_left == 0 && r->key_highlight_right == 0) {
        if (f != 5) {
            refuse();
        }
        return;
    }
    if (uisvc_browse_kind44() != 0) {
        f = 16;
    }
    bool allowed = true;
    switch (f) {
    case 9: case 10: case 11: case 12: case 14:
        allowed = ui_hs_activity_on(ui_current_head()) == 0;
        break;
    case 1: case 8: allowed = available(3) != 0; break;
    case 0: case 6: case 7: allowed = available(2) != 0; break;
    default: break;
    }
    if (!allowed) {
        refuse();
        return;
    }
    const s32 s = code == KEY_UP ? -1 : 1;
    switch (f) {
    case 5: break;
    case 6: browse_add_steps(r, 1, s, 0); break;
    case 7: browse_add_steps(r, 1, -s, 0); break;
    case 8: browse_add_steps(r, 0, s, 0); break;
    case 16: browse_add_steps(r, 44, s, 0); break;
    default: {
        const u32 t = r->head.updown_target;
        if (t == 0) {
            break;
        }
        if (available(t) == 0) {
            refuse();
            break;
        }
        if (t == 2 || t == 3) {
            list_set_pending_step(code == KEY_UP ? 1 : 2);
        }
        open_for(r, w, t, 0);
        accept();
        break;
    }
    }
}

// Keys 1..12 when the head takes them itself: its dial screen opens when the head allows it.
bool head_dial_allowed(u8 head) {
    const u32 type = ui_hs_head_type(head);
    const u32 op = ui_hs_operating_state(head);
    if (type == 0) {
        return op == 1 || op == 3 ? entry_delay_passed() != 0 : ui_hs_activity_on(head) != 0;
    }
    if (type == 2) {
        return entry_delay_passed() != 0 && ui_hs_activity_on(head) != 0 &&
               ui_radio_state_is_4() != 0 && ui_call_flag2_b0_clear() != 0;
    }
    return true;
}

}  // namespace

void home_on_key(HomeRecord *r, PwWindow *w, u32 word) {
    const u32 code = key_word_code(word);
    scr_reminder_key();
    if (code < 1 || code > 24) {
        return;
    }
    const u32 state = home_state_get();
    if (code <= 10) {
        if (state == HOME_STATE_MESSAGE) {
            return;
        }
        browse_abort(w, r);
    }
    if (code <= 12) {
        if (state == HOME_STATE_CALL_ALERT || state == HOME_STATE_ENGINE_TEXT) {
            refuse();
        } else {
            home_digit_key(r, w, word);
        }
        return;
    }
    switch (code) {
    case KEY_LEFT:
        if (ui_key_lock_exempt(KEY_LEFT) != 0 && ui_key_lock_mode() == 0 &&
            r->head.left_key_target == SCR_TARGET_NONE && state == HOME_STATE_IDLE &&
            ui_hs_current_dial_present() == 0) {
            return;
        }
        home_left_key(r, w);
        break;
    case KEY_RIGHT: right_key(r, w); break;
    case KEY_UP:
    case KEY_DOWN: updown_key(r, w, code); break;
    default:
        uisvc_timer_cancel_refresh();
        browse_settle(w, r);
        break;
    }
}

void home_digit_key(HomeRecord *r, PwWindow *w, u32 word) {
    home_compose(r, w);
    const u32 code = key_word_code(word);
    const u32 e = r->head.entry_screen_id;
    if (e == 135 && ui_inhibit_a_allows(255) == 0) {
        return;
    }
    if (uisvc_head_keys_open() == 0) {
        if ((e == 135 || e == 136 || e == 181) && (code == 11 || code == 12)) {
            return;
        }
        if (e == 0) {
            return;
        }
        if (ui_busy_any() != 0 ? e != 210 : (e == 133 && uisvc_entry_blocked() != 0)) {
            refuse();
            return;
        }
        if (e == 181 && uisvc_head_option_a() == 0) {
            scr_dial_kind_notice(TEXT_DIAL_KIND);
            refuse();
            return;
        }
        open_for(r, w, e, word | HOME_KEY_ENTRY_BIT);
    } else if (head_dial_allowed(ui_current_head())) {
        scr_dial134_open_from_home(w, word);
    } else {
        refuse();
    }
    scr_bars_restore(0);
    scr_set_digit_released(0);
}

void home_left_key(HomeRecord *r, PwWindow *w) {
    if (browse_end_if_in_list(w, r)) {
        accept();
        home_compose(r, w);
        return;
    }
    const u8 head = ui_current_head();
    const u32 t = r->head.left_key_target;
    if (t == TARGET_LIST_209) {
        list_open_209_tone(1);
        return;
    }
    if (t != SCR_TARGET_NONE && t != 0 && available(t) != 0) {
        switch (t) {
        case HOME_TARGET_UNIT: open_for(r, w, HOME_TARGET_UNIT, ui_hs_saved_word(head)); break;
        case TARGET_NO_OPEN: break;
        case HOME_TARGET_OPTION26: ui_call_end_kind3_and_request(); break;
        case TARGET_CALL_NUMBER:
            if (ui_hs_call_active(head) != 0 && ui_hs_call_byte_b(head) != 0) {
                uimsg_send_1d4e(ui_hs_call_u16_a(head), 0);
            } else {
                evlog_record(HOME_KEYS_EVLOG_428, CALLER, head, 0);
                open_for(r, w, TARGET_CALL_NUMBER, 0);
            }
            break;
        default: open_for(r, w, t, 0); break;
        }
        accept();
        return;
    }
    switch (home_state_get()) {
    case HOME_STATE_AFTER_CALL:
        scr_info_blink_stop(0);
        home_after_call_flag_set(0);
        home_compose(r, w);
        accept();
        break;
    case HOME_STATE_TEXT115: ui_call_action_3_none(); accept(); break;
    case HOME_STATE_RADIO4: ui_call_action_1(); break;
    case HOME_STATE_CALL_ALERT: uimsg_send_1c44(); break;
    case HOME_STATE_STATUS:
        ui_call_end_if_3();
        home_compose(r, w);
        accept();
        break;
    case HOME_STATE_TEXT269:
        home_text269_flag_set(0);
        home_compose(r, w);
        accept();
        break;
    case HOME_STATE_CALL_TITLE:
        uimsg_send_call_action(1, 0);
        home_entry_restore();
        home_compose(r, w);
        accept();
        break;
    case HOME_STATE_MESSAGE:
        message_display_clear(1);
        home_compose(r, w);
        accept();
        break;
    case HOME_STATE_KEYS: uisvc_timer_cancel_refresh(); accept(); break;
    case HOME_STATE_ENGINE_TEXT:
        ui_status_warnings_unmark();
        home_compose(r, w);
        accept();
        break;
    default:
        home_compose(r, w);
        if (ui_key_lock_exempt(KEY_LEFT) == 0) {
            refuse();
        }
        break;
    }
}

u32 home_state7_right_key(void) {
    ui_call_alert_stop();
    u32 acted = 0;
    const u32 unit = ui_call_party_b_id();
    if (home_state_get() == HOME_STATE_STATUS && ui_radio_state_is_5() != 0 &&
        ui_call_active_flag2_b5() == 0 && uisvc_head_option_a() != 0 && unit != 0) {
        scr_req_send_1c49(0, nullptr, unit, REQUEST_STATUS_CALL, REQUEST_KIND_UNIT, 0,
                          ui_call_first_u16());
        uisvc_activity_hold(UISVC_ACTIVITY_STATUS);
        acted = 1;
    }
    ui_activity_clear(UISVC_ACTIVITY_STATUS, 0);
    return acted;
}

u32 home_message_right_key(void) {
    const u8 shown = message_display_shown();
    const u16 id = message_display_id();
    const u8 *text = message_display_text(0);
    const u32 number = be32_get(text + HOME_MESSAGE_NUMBER_AT);
    message_display_clear(2);
    if (shown != 0) {
        uisvc_activity_hold(UISVC_ACTIVITY_MESSAGE);
        scr_req_send_1c49(0, nullptr, number, REQUEST_MESSAGE_CALL, REQUEST_KIND_UNIT, 0, id);
    }
    return shown;
}
