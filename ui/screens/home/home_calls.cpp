// ui/screens/home/home_calls.cpp
#include "ui/screens/home/home_calls.h"

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "runtime/timer.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_entry.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/scr_setting_dialogs.h"
#include "ui/engine/uimsg_dialogs.h"

namespace {

struct EntryDelay {
    Timer *timer;
    u8 passed;
};
EntryDelay g_delay;

// In the alarm's context: a byte store, read by the engine task.
void entry_delay_expired(void) { g_delay.passed = 1; }

}  // namespace

namespace {

constexpr u32 TITLE_BY_CODE_PLAIN = 210;
constexpr u32 CALL_KIND_7 = 7;

struct CallEventState {
    u8 event56_pending;  // the repeat of event 56 runs since a code-17 event
};
CallEventState g_event;

void event_notice(u32 event, u32 notice) {
    UiPostEvent(1, event, 0);
    ShowTimedNotice(notice);
}

// A call event of kind 1 or 7 by its code.
void call_event_code(PwWindow *window, u32 code, u32 value) {
    switch (code) {
    case 2: event_notice(139, 10); break;
    case 4: event_notice(57, 6); break;
    case 5:
    case 6:
    case 7:
        if (ui_param_radio_kind_not_1() != 0) {
            home_entry_restore();
            scr_display_timer(0);
        }
        call_title_once_clear();
        message_display_clear(0);
        break;
    case 10: home_entry_restore(); break;
    case 15: event_notice(57, 25); break;
    case 17:
        g_event.event56_pending = 1;
        ui_event56_repeat_start();
        ShowTimedNotice(35);
        break;
    case 18: UiPostEvent(1, 138, 0); break;
    case 19:
    case 33: ui_notice_143(); break;
    case 21:
        home_entry_restore();
        event_notice(139, 331);
        break;
    case 24:
        home_entry_restore();
        ui_alert_56_131();
        break;
    case 25:
    case 28:
        if (ui_param_radio_kind_not_1() != 0) {
            event_notice(102, code == 25 ? 179 : 691);
            home_entry_restore();
        }
        break;
    case 26:
        home_entry_restore();
        event_notice(80, 382);
        break;
    case 27:
        if (value != 1) {
            event_notice(57, 476);
        }
        display_mode_clear();
        break;
    case 30:
        home_entry_restore();
        UiPostEvent(1, 80, 0);
        scr_notice_refresh(20);
        break;
    case 32: scr_notice_refresh(383); break;
    default: break;  // code 39 is the taken test's (kind 7), which the kind-3 path runs
    }
}

// Kind 3 with code 38, or kind 7 with code 39, and a value other than 1: the event is taken here.
bool call_event_taken(u32 kind, u32 code, u32 value) {
    if (kind == 3 && code == 38 && value != 1) {
        return true;
    }
    if (kind == 7 && code == 39 && value != 1) {
        scr_notice_refresh(534);
        return true;
    }
    return false;
}

// The call's title by the event code (40, 41 or 42); another code keeps the plain title.
void call_title_by_code(u32 code) {
    uisvc_activity_release(0x20);
    u32 text = TITLE_BY_CODE_PLAIN;
    if (code == 40) {
        text = 742;
    } else if (code == 41) {
        text = 322;
    } else if (code == 42) {
        text = 982;
    }
    call_title_set_text(text);
    call_party_copy(ui_call_party_b_text());
    if (ui_call_state() == 2) {
        display_mode_set(3);
    }
}

}  // namespace

// A call event 0x1C0F: kind (12), code (16) and value (20).
void home_call_event(PwWindow *window, HomeRecord *record, const TaskMessage *message) {
    const u32 kind = uimsg_u32(message, 12);
    const u32 code = uimsg_u32(message, 16);
    const u32 value = uimsg_u32(message, 20);
    const u8 head = ui_current_head();
    switch (kind) {
    case 1:
    case 7:
        if (kind == 7 && code == 39) {
            call_event_taken(kind, code, value);
        } else {
            call_event_code(window, code, value);
        }
        break;
    case 2:
        uisvc_call_notice();
        if (ui_call_word4() == 1) {
            home_entry_redirect(record);
            uisvc_activity_release(2);
        }
        if (ui_call_kind() == CALL_KIND_7 && ui_call_mark_pending() == 0) {
            ui_post_refresh_once();
            call_title_set_text(18);
            call_party_format(ui_call_party_a_name(), ui_call_party_a_id());
            display_mode_set(3);
        }
        break;
    case 3: {
        const u32 op = ui_hs_operating_state(head);
        if (op != 1 && op != 2 && op != 3) {
            if (value == 0) {
                ui_post_event_103();
            }
            break;
        }
        const u32 w4 = ui_call_word4();
        if (w4 == 8 || w4 == 4 || w4 == 6 || call_event_taken(kind, code, value) ||
            ui_call_mark_is_1() != 0 || ui_hs_kind5_on(head) != 0) {
            break;
        }
        call_title_by_code(code);
        break;
    }
    case 4: ui_call_alert_stop(); break;
    case 6:
        if (code != 34) {
            ui_call_alert_end();
        }
        break;
    default: break;
    }
    home_compose(record, window);
    if (g_event.event56_pending != 0 && !((kind == 1 || kind == 7) && code == 17)) {
        ui_event56_repeat_stop();
        g_event.event56_pending = 0;
    }
}
namespace {

namespace L = uimsg_1c13;
constexpr u32 AT_DIRECTION = L::RECORD + UI_CALL_AT_INCOMING;  // 1: offered to this radio
constexpr u32 AT_STATE = L::RECORD + UI_CALL_AT_TYPE;
constexpr u32 AT_FLAGS = L::RECORD + UI_CALL_AT_FLAGS;
constexpr u32 AT_CALL_WORD = L::RECORD + UI_CALL_AT_WORD;
constexpr u32 AT_EVENT_BYTE = L::RECORD + 40;  // u8: not 0 starts the call's event
constexpr u32 TITLE_KIND4 = 26, TITLE_PLAIN = 210;
constexpr u32 FLAG_B5 = 0x20;
constexpr u32 CALL_TEXT_BYTES = UI_CALL_NAME_MAX + 1;
// 0x1C21, the call end: byte 12 keeps the call shown, byte 13 picks its title; the party's
// 140-byte record at 16.
constexpr u32 END_AT_SHOW = 12;
constexpr u32 END_AT_RECORD = 16;
constexpr u16 END_FORMAT_TEXT = 323;
constexpr u32 CALL_KIND_MARKED = 7;
constexpr u32 HOME_INFO_TEXT_BYTES = 61;

// The call's texts from a call status: the second party (the group, the called unit) makes the
// line, the first (the caller) the party.
void texts_from_status(PwWindow *window, HomeRecord *record, const TaskMessage *message) {
    const u8 k = ui_call_subtype_is_4();
    if (ui_call_saved_type_4_6_12_13() == 0) {
        home_entry_restore_if_4();
    }
    if (k != 0) {
        if (uimsg_u8(message, AT_EVENT_BYTE) != 0) {
            UiPostEvent(1, 71, 0);
        }
        if (uimsg_u8(message, L::MARK) != 0) {
            ui_post_refresh_once();
        }
    }
    char line[CALL_TEXT_BYTES] = {};
    char party[CALL_TEXT_BYTES] = {};
    uimsg_text(message, L::RECORD + UI_CALL_AT_SECOND_NAME, UI_CALL_NAME_MAX, line, sizeof line);
    uimsg_text(message, L::RECORD + UI_CALL_AT_FIRST_NAME, UI_CALL_NAME_MAX, party, sizeof party);
    call_texts_set(k, line, uimsg_u32(message, L::RECORD + UI_CALL_AT_SECOND_ID), party,
                   uimsg_u32(message, L::RECORD + UI_CALL_AT_FIRST_ID));
    display_mode_set(2);
    home_compose(record, window);
}

void entry_redirect_make(HomeRecord *record);

// The call's title from a call status, with its event; a call set up for a dialled entry (call
// word 2) takes the digit entry while the head asks for it; then the screen is composed again.
void title_from_status(PwWindow *window, HomeRecord *record, const TaskMessage *message) {
    const bool b5 = (uimsg_u32(message, AT_FLAGS) & FLAG_B5) != 0;
    u32 text = TITLE_PLAIN;
    if (ui_call_subtype_is_4() != 0) {
        UiPostEvent(1, b5 ? 65 : 71, 0);
        text = TITLE_KIND4;
    } else {
        UiPostEvent(1, b5 ? 66 : 72, 0);
    }
    call_title_show(text);
    ui_post_refresh_once();
    if (uimsg_u32(message, AT_CALL_WORD) == 2 && uisvc_head_call_entry() != 0 &&
        home_entry_redirected() == 0 && !b5) {
        entry_redirect_make(record);
    }
    uisvc_call_refresh();
    home_compose(record, window);
}

}  // namespace

// A call status 0x1C13 on the home screen: an offered call whose caller is named shows its texts
// or its title by the call's state; a plain offered call is answered with call action 3.
void home_call_status(PwWindow *window, HomeRecord *record, const TaskMessage *message) {
    const u32 direction = uimsg_u32(message, AT_DIRECTION);
    const u8 head = ui_current_head();
    if (direction == 1) {
        const bool named = uimsg_u8(message, L::RECORD + UI_CALL_AT_FIRST_NAME_LEN) != 0 ||
                           uimsg_u8(message, L::RECORD + UI_CALL_AT_FIRST_ID_TEXT_LEN) != 0;
        const bool status = named && ui_param_radio_kind_not_1() != 0 &&
                            (ui_hs_call_flag(head) != 0 || ui_hs_operating_state(head) != 6);
        if (!status) {
            if (message->length >= ui_call_alert_record::BYTES) {
                ui_call_alert_start(reinterpret_cast<const u8 *>(message));
            }
            ui_call_action_3_none();
            home_compose(record, window);
            return;
        }
    }
    if (ui_get_mode() == UI_MODE_UNLOCK) {
        return;
    }
    const u32 state = uimsg_u32(message, AT_STATE);
    if (direction == 0) {
        if (state == uimsg_1c13_request::STATE_REQUEST) {
            scr_request_dialog_open(message);
        } else if (state == 1) {
            ui_post_refresh_once();
        }
        return;
    }
    if (direction != 1) {
        return;
    }
    if (state == 4 || state == 12 || state == 13) {
        texts_from_status(window, record, message);
    } else if (state == 1 || state == 10 || state == 11) {
        title_from_status(window, record, message);
    }
}
// A call update 0x1C20: while the head is busy with a call its texts or title follow the update
// (the u32 at 16 is 1: the title); an idle head shows no call and takes nothing from it.
void home_call_update(PwWindow *window, HomeRecord *record, const TaskMessage *message) {
    const u8 head = ui_current_head();
    const u32 op = ui_hs_operating_state(head);
    if ((op == 1 || op == 2 || op == 3) && ui_call_state() != 0) {
        const u32 unit = uimsg_u32(message, uimsg_1c20::UNIT);
        if (unit != position_source_get()) {
            position_clear();
        }
        if (ui_call_flag2_b5() != 0) {
            call_texts_from_call(message);
            ui_unit_cmd_13(unit);
        } else if (uimsg_u32(message, uimsg_1c20::TITLE_FLAG) == 1) {
            call_title_update(message);
            ui_unit_cmd_13(unit);
        }
        if (ui_hs_kind5_on(head) == 0) {
            uisvc_call_refresh();
        }
        home_compose(record, window);
    }
}
// A call end 0x1C21: with byte 12 the call's title and party stay shown (display mode 3); without
// it the head's information line takes the party and the call lines give way (display mode 1).
void home_call_end(PwWindow *window, HomeRecord *record, const TaskMessage *message) {
    if (ui_call_kind() == CALL_KIND_MARKED && ui_call_mark_is_1() != 0) {
        return;
    }
    char text[uimsg_rec140::TEXT_ROOM + 1] = {};
    uimsg_text(message, END_AT_RECORD + uimsg_rec140::TEXT, uimsg_rec140::TEXT_ROOM, text, sizeof text);
    const u32 number = uimsg_u32(message, END_AT_RECORD + uimsg_rec140::VALUE);
    if (uimsg_u8(message, END_AT_SHOW) != 0) {
        if (ui_hs_kind5_on(ui_current_head()) == 0) {
            ui_post_event_stop(65);
            ui_post_event_stop(66);
            call_title_set_text(uimsg_u8(message, END_AT_SHOW + 1) != 0 ? 982 : 322);
            call_party_format(text, number);
            display_mode_set(3);
            home_compose(record, window);
        }
    } else {
        home_entry_restore();
        u8 head = UI_HEAD_INDEX_NONE;
        if (ui_head_from_node(uimsg_src_node(message), &head) != 0) {
            char info[HOME_INFO_TEXT_BYTES] = {};
            char line[HOME_INFO_TEXT_BYTES] = {};
            str_printf(info, sizeof info, "%s",
                       scr_format_name_or_number(text, number, END_FORMAT_TEXT, line, sizeof line - 1));
            ui_hs_set_info_text(head, info);
        }
        display_mode_set(1);
        home_compose(record, window);
    }
    entry_delay_start();
}

void entry_delay_start(void) {
    g_delay.passed = 0;
    if (g_delay.timer == nullptr || !tmr_is_valid(g_delay.timer)) {
        g_delay.timer = tmr_create_callback(entry_delay_expired);
    }
    tmr_start(g_delay.timer, HOME_ENTRY_DELAY_MS);
}

void entry_delay_stop(void) {
    if (g_delay.timer != nullptr && tmr_is_valid(g_delay.timer)) {
        tmr_delete(&g_delay.timer);
    }
    g_delay.timer = nullptr;
    g_delay.passed = 0;
}

u8 entry_delay_passed(void) { return g_delay.passed; }

namespace {
struct EntryRedirect {
    HomeRecord *record;
    u32 saved;
};
EntryRedirect g_redirect;
}  // namespace

void home_entry_redirect(HomeRecord *record) {
    if (record == nullptr || ui_call_kind() != 2 || uisvc_head_call_entry() == 0) {
        return;
    }
    entry_redirect_make(record);
}

namespace {
void entry_redirect_make(HomeRecord *record) {
    if (record == nullptr) {
        return;
    }
    if (g_redirect.record == nullptr) {  // a second call set-up keeps the first saved screen
        g_redirect.saved = record->head.entry_screen_id;
    }
    g_redirect.record = record;
    record->head.entry_screen_id = HOME_ENTRY_REDIRECT_SCREEN;
    scr_entry_announce(HOME_ENTRY_REDIRECT_SCREEN);
    uisvc_call_refresh();
    home_compose(record, home_window());
}
}  // namespace

void home_entry_restore(void) {
    ui_post_event_stop(65);
    ui_post_event_stop(66);
    if (g_redirect.record != nullptr) {
        scr_entry_close_current();
        g_redirect.record->head.entry_screen_id = g_redirect.saved;
        g_redirect.record = nullptr;
    }
}

u32 home_entry_redirected(void) { return g_redirect.record != nullptr ? 1 : 0; }

void home_entry_restore_if_4(void) {
    if (ui_call_state_is_4() != 0) {
        evlog_record(HOME_CALLS_EVLOG_RESTORE, __builtin_return_address(0), 0, 0);
        home_entry_restore();
    }
}
