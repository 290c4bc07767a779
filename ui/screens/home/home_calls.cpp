// ui/screens/home/home_calls.cpp
#include "ui/screens/home/home_calls.h"

#include "BaseLibrary/text_strings.h"
#include "hooks/evlog.h"
#include "runtime/timer.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/home/home_compose.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_entry.h"
#include "ui/engine/uisvc_home.h"
#include "ui/screens/scr_text.h"

namespace {

struct EntryDelay {
    Timer *timer;
    u8 passed;
};
EntryDelay g_delay;

// In the alarm's context: a byte store, read by the engine task.
void entry_delay_expired(void) { g_delay.passed = 1; }

}  // namespace

// A call event of kind 2 with the call record's word 4 at 1 redirects the digit entry.
// MINIMAL BODY until the home screen's call messages are built: otherwise the screen is
// recomposed.
void home_call_event(PwWindow *window, HomeRecord *record, const TaskMessage *message) {
    if (uimsg_u32(message, 12) == 2 && ui_call_word4() == 1) {
        home_entry_redirect(record);
        uisvc_activity_release(2);
    }
    home_compose(record, window);
}
namespace {

namespace L = uimsg_1c13;
constexpr u32 AT_DIRECTION = L::RECORD + UI_CALL_AT_INCOMING;  // 1: offered to this radio
constexpr u32 AT_STATE = L::RECORD + UI_CALL_AT_TYPE;
constexpr u32 AT_FLAGS = L::RECORD + UI_CALL_AT_FLAGS;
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

// The call's title from a call status, with its event.
void title_from_status(const TaskMessage *message) {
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
        if (state == 1) {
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
        title_from_status(message);
    }
}
// MINIMAL BODY until the home screen's call messages are built: the screen is recomposed.
void home_call_update(PwWindow *window, HomeRecord *record, const TaskMessage *) {
    home_compose(record, window);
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
    if (g_redirect.record == nullptr) {  // a second call set-up keeps the first saved screen
        g_redirect.saved = record->head.entry_screen_id;
    }
    g_redirect.record = record;
    record->head.entry_screen_id = HOME_ENTRY_REDIRECT_SCREEN;
    scr_entry_announce(HOME_ENTRY_REDIRECT_SCREEN);
    uisvc_call_refresh();
    home_compose(record, home_window());
}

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
