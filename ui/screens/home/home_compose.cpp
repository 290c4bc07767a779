// ui/screens/home/home_compose.cpp: the composition of the home screen from the head's mirror of
// the radio state and the home stores.
#include "BaseLibrary/text_strings.h"
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/ui_call.h"
#include "ui/screens/home/home_compose.h"

#include <cstring>

#include "hooks/evlog.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_read.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_mirror.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/home/home_info.h"
#include "ui/screens/home/home_lines.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/home_stores.h"
#include "ui/screens/home/home_views.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/msg_alert.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 FIELD_TWO_LINES = 0x25301;
constexpr u32 DB_UI = 2;
constexpr u32 TEXT_BLANK = 46;
constexpr u32 TEXT_HINT = 1004;
constexpr u32 TEXT_LAMP12 = 441;
constexpr u32 TEXT_MESSAGE = 318;
constexpr u32 TEXT_URGENT = 882;
constexpr u32 LABEL_BACK = 2;
constexpr u32 LABEL_CLEAR = 4;
constexpr u32 LABEL_READ = 13;
constexpr u32 LABEL_CALL_KEY = 16;
constexpr u32 TARGET_CALL_KEY = 77;
constexpr u32 TEXT_CALL_ALERT = 174;
constexpr u32 TEXT_KEY18_HELD = 291;
constexpr u32 TEXT_STATUS_REASON = 322;
constexpr u16 FORMAT_REQUEST_PARTY = 323;
constexpr u32 LABEL_OPTION26 = 6;  // the request mark's key
constexpr u32 LABEL_CALL = 6;      // the call alert's and radio state 4's key
constexpr u32 LABEL_UNIT = 35;
constexpr u32 WORK_BYTES = 99;

struct ComposeState {
    u32 home_state;
    u32 label_mode;
    u8 two_head_flag;
    u32 display_mode;
    u8 call_alert;
    u32 label_source;
    u8 hint_on;
    u8 left_key_flag;
    Timer *label_timer;
};
ComposeState g_cs;

void label_timer_expired(void) { msg_send_byte(TASK_UIMMI_ENGINE, HOME_MSG_LABEL_TIMER, 0); }

void set_key(HomeRecord *r, bool left, u32 target, u32 label) {
    ScrSoftKeyLabel &l = left ? r->head.left_key_label : r->head.right_key_label;
    (left ? r->head.left_key_target : r->head.right_key_target) = target;
    SoftkeyLabel text{};
    scr_get_softkey_label(static_cast<u16>(label), &text);
    std::memset(l.bytes, 0, sizeof l.bytes);
    std::memcpy(l.bytes + 1, text.text, strnlen(text.text, sizeof l.bytes - 2));
}

// The configured left key of the screen table's home entry.
void configured_left_key(HomeRecord *r) {
    ScreenParams p{};
    scr_params_init(&p, 0, r->head.node);
    scr_params_from_table(&p, SCR_SCREEN_HOME);
    scr_set_home_softkey(&p);
    std::memcpy(&r->head.left_key_target, p.args + 4, 4);
    std::memset(r->head.left_key_label.bytes, 0, sizeof r->head.left_key_label.bytes);
    std::memcpy(r->head.left_key_label.bytes + 1, p.left_softkey.text,
                strnlen(p.left_softkey.text, SCR_SOFTKEY_LABEL_BYTES - 2));
}

// A pair of head texts into the two lines; both must be there.
using TextWithNumber = u8 (*)(u8, char *, u32 *, u32);
bool pair_with_number(u8 head, TextWithNumber first, u8 (*second)(u8, char *, u32), u32 *number) {
    char a[WORK_BYTES] = {};
    char b[WORK_BYTES] = {};
    u32 n = 0;
    if (first(head, a, &n, sizeof a) == 0 || a[0] == '\0') {
        return false;
    }
    if (second(head, b, sizeof b) == 0 || b[0] == '\0') {
        return false;
    }
    line_prefix_with_head_name(head, a, sizeof a);
    line_set_texts(a, &home_line_upper, 0);
    line_set_texts(b, &home_line_lower, 0);
    *number = n;
    return true;
}

u8 talk_b(u8 head, char *text, u32 size) {
    text[0] = '\0';
    ui_hs_talk_text_b(head, text, size);
    return 1;
}

void lines_by_state(u8 head, u32 *number) {
    const u32 dial = ui_hs_dial_state(head);
    char a[WORK_BYTES] = {};
    char b[WORK_BYTES] = {};
    if (dial == 1 || dial == 44) {
        ui_hs_dial(head, a, sizeof a, number);
        ui_hs_channel_text(head, b, sizeof b);
        line_prefix_with_head_name(head, a, sizeof a);
        line_set_texts(a, &home_line_upper, 0);
        line_set_texts(b, &home_line_lower, 0);
    } else if (dial == 0) {
        ui_hs_zone(head, a, nullptr, sizeof a);
        ui_hs_dial(head, b, sizeof b, nullptr);
        line_set_texts(a, &home_line_upper, 0);
        line_set_texts(b, &home_line_lower, 0);
        if (home_two_line_config() != 0) {
            line_clear(&home_line_upper);
            line_merge_into_upper();
        }
    } else if (!pair_with_number(head, ui_hs_talk, talk_b, number) &&
               !pair_with_number(head, ui_hs_call_party, ui_hs_call_alt_text, number) &&
               !pair_with_number(head, ui_hs_zone, ui_hs_channel_text, number)) {
        // Until call control has reported the channel, its zone and channel texts are empty and
        // the lines stay empty: that is the start, not a fault. A head that has no zone or
        // channel text at all is.
        char probe[2];
        if (ui_hs_zone(head, probe, nullptr, sizeof probe) == 0 ||
            ui_hs_channel_text(head, probe, sizeof probe) == 0) {
            evlog_record(HOME_COMPOSE_EVLOG_NO_TEXT, CALLER, head, 0);
        }
    }
    if (home_two_line_config() == 0) {
        line_clear(&home_line_lower);
    }
    if (dial != 0 && dial != UI_HS_DIAL_NONE) {
        uisvc_head_status_text(head, home_line_lower.entries[0].text,
                               home_line_lower.entries[1].text, HOME_LINE_TEXT_CHARS,
                               ui_hs_entry_mark(head));
    }
    if (g_cs.hint_on != 0 && home_head_idle_state() == 0) {
        char hint[HOME_LINE_TEXT_BYTES];
        scr_get_text(TEXT_HINT, hint, sizeof hint);
        HomeLineEntry &e0 = home_line_lower.entries[0];
        std::memcpy(e0.text[0] == '\0' ? e0.text : home_line_lower.entries[1].text, hint,
                    sizeof hint);
    }
    if (ui_start_check_accepted() != 0) {
        char held[HOME_LINE_TEXT_BYTES];
        scr_get_text(TEXT_KEY18_HELD, held, sizeof held);
        line_set_texts(held, &home_line_lower, 1);
    }
}

void soft_keys(HomeRecord *r, u8 head) {
    if (g_cs.label_mode == 1) {
        set_key(r, false, SCR_TARGET_NONE, 0);
        set_key(r, true, SCR_TARGET_NONE, 0);
        home_set_highlights(r, 0, 0);
        return;
    }
    home_right_key_default(r);
    u32 target = r->head.left_key_target;
    u16 label = 0;
    if (ui_hs_call_byte_b(head) != 0 && scr_softkey_head_override(0, &target, &label) != 0) {
        set_key(r, true, target, label);
    } else if (g_cs.left_key_flag == 0) {
        configured_left_key(r);
    } else if (ui_hs_call_active(head) == 0 ||
               (ui_hs_call_word_a(head) == 0 &&
                (ui_hs_call_word_b(head) == 1 || ui_hs_call_word_b(head) == 3))) {
        set_key(r, true, TARGET_CALL_KEY, LABEL_CALL_KEY);
    } else {
        configured_left_key(r);
    }
    home_highlights_update(r);
}

// The first pending notice slot's text into the lower line's entry 0; 1 when one was shown.
u32 notices(void) {
    if (home_notice_any_pending() == 0) {
        return 0;
    }
    for (u32 i = 0; i < HOME_NOTICE_SLOTS; ++i) {
        const NoticeSlot *s = home_notice_slot(i);
        if (s->pending == 0) {
            continue;
        }
        if (i == 1 || s->text[0] == '\0') {
            return 0;
        }
        std::memcpy(home_line_lower.entries[0].text, s->text, sizeof s->text);
        return 1;
    }
    return 0;
}

void call_title_view(HomeRecord *r) {
    if (ui_hs_kind5_on(ui_current_head()) != 0) {
        return;
    }
    g_cs.home_state = HOME_STATE_CALL_TITLE;
    set_key(r, true, SCR_TARGET_NONE, LABEL_BACK);
    line_set_texts(call_title_get(), &home_line_upper, 0);
    r->number_wanted = 0;
    line_set_texts(call_party_get(), &home_line_lower, 0);
    line_add_position_text(r);
}

u8 message_view(HomeRecord *r) {
    g_cs.home_state = HOME_STATE_MESSAGE;
    set_key(r, false, SCR_TARGET_NONE, 0);
    const u8 urgent = message_display_shown() != 0 && message_display_any() != 0 &&
                      message_display_text(1)[0] != 0;
    char party[HOME_LINE_TEXT_BYTES];
    message_display_party(urgent, party, sizeof party);
    scr_get_text(static_cast<u16>(urgent != 0 ? TEXT_URGENT : TEXT_MESSAGE), home_line_upper.entries[0].text,
                 HOME_LINE_TEXT_BYTES);
    std::memcpy(home_line_lower.entries[0].text, party, sizeof party);
    if (urgent == 0 && uisvc_head_option_a() != 0) {
        set_key(r, false, SCR_TARGET_NONE, LABEL_READ);
    }
    set_key(r, true, SCR_TARGET_NONE, LABEL_CLEAR);
    r->number_wanted = 0;
    home_set_highlights(r, 0, 0);
    return urgent;
}

// A line that holds one text alone in entry 0.
void line_text_alone(HomeLine *line, u32 text_id) {
    line_clear(line);
    scr_get_text(static_cast<u16>(text_id), line->entries[0].text, HOME_LINE_TEXT_BYTES);
}

void call_texts_view(HomeRecord *r, u8 head) {
    g_cs.home_state = HOME_STATE_CALL_TEXTS;
    const u32 append = ui_hs_call_active(head) != 0 && ui_hs_operating_state(head) != 2 ? 1 : 0;
    if (call_text_a_get()[0] != '\0') {
        line_set_texts(call_text_a_get(), &home_line_upper, append);
        home_line_upper.tagged = 1;
    }
    if (call_text_b_get()[0] != '\0') {
        line_set_texts(call_text_b_get(), &home_line_lower, append);
    }
    if (ui_alert_83_mark_state() != 0) {
        set_key(r, true, HOME_TARGET_OPTION26, LABEL_OPTION26);
    }
    r->number_wanted = 0;
    if (ui_radio_state_busy() != 0 && ui_call_subtype_is_4() != 0) {
        const u32 unit = ui_call_party_b_id();
        if (ui_request_not_update(head) != 0 && ui_hs_saved_word(head) == unit) {
            set_key(r, true, HOME_TARGET_UNIT, LABEL_UNIT);
        } else {
            ui_unit_cmd_15(unit);
        }
    }
    line_add_position_text(r);
    r->alert_colour = g_cs.call_alert;
}

void head_info_view(u8 head, u32 notice_shown) {
    if (ui_head_arrangement_is_2() != 0) {
        const u8 other = ui_first_noncurrent_head();
        line_fill_from_head(head, &home_line_upper, nullptr);
        line_fill_from_head(other, &home_line_lower, nullptr);
        const char *info = ui_hs_info_text(head);
        if (info != nullptr && info[0] != '\0') {
            line_set_texts(info, &home_line_upper, 1);
        }
        info = ui_hs_info_text(other);
        if (info != nullptr && info[0] != '\0') {
            line_set_texts(info, &home_line_lower, 1);
        }
        return;
    }
    if (notice_shown != 0) {
        return;
    }
    if (ui_hs_head_type(head) == 2 && ui_hs_req_kind(head) == 3) {
        char party[WORK_BYTES] = {};
        char formatted[WORK_BYTES] = {};
        str_printf(party, sizeof party, "%s", ui_call_party_b_name());
        scr_format_name_or_number(party, ui_call_party_b_id(), FORMAT_REQUEST_PARTY, formatted,
                                  sizeof formatted);
        line_set_texts(formatted, &home_line_upper, 0);
        home_line_upper.tagged = 1;
    }
    const char *info = ui_hs_info_text(head);
    if (info != nullptr && info[0] != '\0') {
        line_set_texts(info, &home_line_lower, 0);
        home_line_lower.tagged = 1;
    }
}

enum class ViewResult { Shown, EngineText };

// The views, first match wins. EngineText: the last case, in which the engine's text is taken.
ViewResult views(HomeRecord *r, u8 head, u32 notice_shown) {
    const u8 kind4 = static_cast<u8>(ui_call_subtype_is_4() != 0 ? 1 : 0);
    const u32 dm = g_cs.display_mode;
    if (ui_hs_lamp12_on(head) != 0) {
        scr_get_text(TEXT_LAMP12, home_line_upper.entries[0].text, HOME_LINE_TEXT_BYTES);
        r->number_wanted = 0;
    } else if (ui_request_active(head) != 0) {
        home_view_request(r);
        r->number_wanted = 0;
    } else if (dm == 4) {
        call_title_view(r);
        r->alert_colour = kind4;
    } else if (ui_radio_state_is_1() != 0 && ui_call_substate_5_6() == 0) {
        home_view_call_texts(r);
        r->alert_colour = kind4;
    } else if (dm == 2) {
        call_texts_view(r, head);
    } else if (ui_radio_state_is_5() != 0) {
        home_view_status_b(r);
    } else if (ui_radio_state_is_3() != 0) {
        home_view_status_a(r);
    } else if (ui_call_alert_active() != 0) {
        g_cs.home_state = HOME_STATE_CALL_ALERT;
        line_text_alone(&home_line_upper, TEXT_CALL_ALERT);
        line_clear(&home_line_lower);
        r->number_wanted = 0;
        set_key(r, true, SCR_TARGET_NONE, LABEL_CALL);
        home_right_key_default(r);
        home_highlights_update(r);
    } else if (ui_call_last_event_3_38() != 0) {
        scr_get_text(TEXT_STATUS_REASON, home_line_upper.entries[0].text, HOME_LINE_TEXT_BYTES);
        uisvc_status_text(home_line_lower.entries[0].text, HOME_LINE_TEXT_BYTES);
    } else if (ui_radio_state_is_2() != 0 && home_head_idle_state() != 0) {
        r->alert_colour = kind4;
        home_view_text115(r, 0);
    } else if (home_after_call_flag() != 0) {
        home_view_call_texts_state1(r);
        r->alert_colour = g_cs.call_alert;
    } else if (dm == 3) {
        call_title_view(r);
        r->alert_colour = kind4;
    } else if (dm == 1) {
        head_info_view(head, notice_shown);
    } else if (dm != 0) {
        // Another display mode: no view.
    } else if (ui_radio_state_is_4() != 0) {
        g_cs.home_state = HOME_STATE_RADIO4;
        if (ui_hs_feature_9(head) != 0) {
            set_key(r, true, SCR_TARGET_NONE, LABEL_CALL);
        }
        home_right_key_default(r);
        home_highlights_update(r);
        r->alert_colour = kind4;
    } else if (message_display_any() != 0) {
        r->alert_colour = static_cast<u8>(message_view(r) | kind4);
    } else if (home_text269_flag() != 0) {
        home_view_text269(r);
    } else {
        u32 reminder = 0;
        const u32 t = home_engine_text_flag() == 0 ? ui_status_warning_text(&reminder) : 0;
        if (t != 0) {
            g_cs.home_state = HOME_STATE_ENGINE_TEXT;
            line_text_alone(&home_line_upper, t);
            home_line_upper.entries[0].reminder = reminder;
            line_clear(&home_line_lower);
            set_key(r, false, SCR_TARGET_NONE, 0);
            set_key(r, true, SCR_TARGET_NONE, LABEL_CLEAR);
            home_set_highlights(r, 0, 0);
            r->number_wanted = 0;
        }
        return ViewResult::EngineText;
    }
    return ViewResult::Shown;
}

// The label text, the text id of the head's value b and the request mark's key.
void after_views(HomeRecord *r, u8 head) {
    if (g_cs.label_source > 1) {
        char label[HOME_LINE_TEXT_BYTES];
        ui_hs_label_text(head, label, sizeof label);
        std::memcpy(home_line_lower.entries[0].text, label, sizeof label);
        if (g_cs.label_source == 2) {
            if (g_cs.label_timer == nullptr) {
                g_cs.label_timer = tmr_create_callback(label_timer_expired);
            }
            tmr_start(g_cs.label_timer, HOME_LABEL_TIMER_MS);
            g_cs.label_source = 3;
        }
    }
    line_add_text_id_if(ui_hs_value_b(head));
    if (g_cs.home_state != HOME_STATE_STATUS && ui_alert_83_mark_state() != 0) {
        set_key(r, true, HOME_TARGET_OPTION26, LABEL_OPTION26);
    }
}

void activity_marks(PwWindow *window) {
    if (window == nullptr || window != scr_active_window()) {
        return;
    }
    uisvc_activity_home_state(g_cs.home_state);
    if (g_cs.home_state == HOME_STATE_MESSAGE && message_display_shown() != 0) {
        ui_activity_set(UISVC_ACTIVITY_MESSAGE);
    } else {
        ui_activity_clear(UISVC_ACTIVITY_MESSAGE, 0);
    }
    alert_retry_pending();
}

}  // namespace

void home_compose(HomeRecord *r, PwWindow *window) {
    if (r == nullptr) {
        return;
    }
    const u8 head = ui_current_head();
    line_clear(&home_line_upper);
    line_clear(&home_line_lower);
    r->alert_colour = 0;
    g_cs.home_state = HOME_STATE_IDLE;
    u32 number = 0;
    if (g_cs.label_mode == 2 && g_cs.display_mode == 0) {
        line_fill_from_head(head, &home_line_upper, &number);
        line_fill_from_head(ui_first_noncurrent_head(), &home_line_lower, nullptr);
    } else if (g_cs.label_mode == 1) {
        scr_get_text(TEXT_BLANK, home_line_upper.entries[0].text, HOME_LINE_TEXT_BYTES);
    } else {
        lines_by_state(head, &number);
    }
    r->number_wanted = number != 0 ? 1 : 0;
    soft_keys(r, head);
    const u32 notice_shown = notices();
    if (ui_emerg_active() == 0 && ui_hs_dial_present(head) == 0) {
        const ViewResult v = views(r, head, notice_shown);
        if (g_cs.home_state != HOME_STATE_ENGINE_TEXT) {
            after_views(r, head);
            if (v == ViewResult::EngineText) {
                line_upper_from_engine_text();
            }
        }
    }
    if (g_cs.hint_on != 0 && home_head_idle_state() == 0) {
        r->alert_colour = 1;
    }
    char info_upper[HOME_LINE_TEXT_BYTES];
    char info_lower[HOME_LINE_TEXT_BYTES];
    if (scr_info_home_lines(info_upper, info_lower, sizeof info_upper) != 0) {
        line_clear(&home_line_upper);
        line_clear(&home_line_lower);
        line_set_texts(info_upper, &home_line_upper, 0);
        line_set_texts(info_lower, &home_line_lower, 0);
    }
    activity_marks(window);
    home_lines_commit(r, window, &home_line_upper, &home_line_lower, number,
                      r->number_wanted == 0 ? 1 : 0);
}

void home_refresh(HomeRecord *record, PwWindow *window) {
    if (ui_emerg_active() == 0) {
        home_compose(record, window);
    }
}

void home_state_set(u32 value) { g_cs.home_state = value; }
u32 home_state_get(void) { return g_cs.home_state; }
void home_label_mode_set(u32 mode) { g_cs.label_mode = mode; }
u32 home_label_mode_get(void) { return g_cs.label_mode; }
void home_label_mode_from_flag(void) { g_cs.label_mode = g_cs.two_head_flag != 0 ? 2 : 0; }
void home_two_head_flag_set(u8 flag) { g_cs.two_head_flag = flag; }
void display_mode_set(u32 mode) { g_cs.display_mode = mode; }
u32 display_mode_get(void) { return g_cs.display_mode; }
u8 display_mode_is_0(void) { return g_cs.display_mode == 0 ? 1 : 0; }
u8 display_mode_is_1(void) { return g_cs.display_mode == 1 ? 1 : 0; }
void display_mode_clear(void) {
    g_cs.display_mode = 0;
    g_cs.call_alert = 0;
}
void call_alert_set(u8 flag) { g_cs.call_alert = flag; }
u8 call_alert_get(void) { return g_cs.call_alert; }
void label_source_set(u32 value) { g_cs.label_source = value; }
u32 label_source_get(void) { return g_cs.label_source; }
void hint_on_set(u8 flag) { g_cs.hint_on = flag; }
void left_key_flag_set(u8 flag) { g_cs.left_key_flag = flag; }

void home_left_key_label(HomeRecord *record, u32 label) { set_key(record, true, SCR_TARGET_NONE, label); }
void home_right_key_label(HomeRecord *record, u32 label) {
    set_key(record, false, SCR_TARGET_NONE, label);
}
void home_left_key_set(HomeRecord *record, u32 target, u32 label) {
    set_key(record, true, target, label);
}
void home_right_key_set(HomeRecord *record, u32 target, u32 label) {
    set_key(record, false, target, label);
}
void home_right_key_default(HomeRecord *record) {
    u32 target = SCR_TARGET_NONE;
    u16 label = 0;
    scr_softkey_default_right(&target, &label);
    set_key(record, false, target, label);
}

void home_set_highlights(HomeRecord *record, u8 left, u8 right) {
    record->key_highlight_left = left;
    record->key_highlight_right = right;
    record->head.key_highlight = static_cast<u8>(left | right);
}

void home_highlights_update(HomeRecord *record) {
    u8 h;
    switch (record->head.updown_function) {
    case 0: case 6: case 7: h = static_cast<u8>(ui_inhibit_a_allows(255) != 0 ? 1 : 0); break;
    case 1: case 8: h = static_cast<u8>(ui_inhibit_b_allows(255) != 0 ? 1 : 0); break;
    case 5: h = 0; break;
    default: h = record->head.updown_function > 16 ? 0 : 1; break;
    }
    if (uisvc_browse_kind44() != 0) {
        h = 1;
    }
    home_set_highlights(record, h, h);
}

u8 home_head_idle_state(void) {
    const u32 s = ui_hs_operating_state(ui_current_head());
    return s >= 1 && s <= 3 ? 0 : 1;
}

u8 home_two_line_config(void) {
    // A configuration that did not open is outside input: recorded, and one line is shown.
    if (!db_is_open(DB_UI)) {
        evlog_record(HOME_COMPOSE_EVLOG_DB_CLOSED, CALLER, DB_UI, FIELD_TWO_LINES);
        return 0;
    }
    if (!db_has_instance(nullptr, FIELD_TWO_LINES, 0)) {
        return 0;
    }
    return db_read_field(nullptr, FIELD_TWO_LINES, 0, 0, 8, false, false) != 0 ? 1 : 0;
}

void line_fill_from_head(u8 head, HomeLine *line, u32 *number) {
    char a[WORK_BYTES] = {};
    char b[WORK_BYTES] = {};
    if (number != nullptr) {
        *number = 0;
    }
    const u32 type = ui_hs_head_type(head);
    if (type == 2) {
        ui_hs_type_text(head, b, sizeof b);
        uisvc_head_status_text(head, b, nullptr, sizeof b, 0);
    } else if (type != 0) {
        evlog_record(HOME_COMPOSE_EVLOG_HEAD_TYPE, CALLER, head, type);
        return;
    }
    u32 n = 0;
    if (ui_hs_dial(head, a, sizeof a, &n) == 0 && ui_hs_talk(head, a, &n, sizeof a) == 0 &&
        ui_hs_call_party(head, a, &n, sizeof a) == 0 && ui_hs_zone(head, a, &n, sizeof a) == 0) {
        return;
    }
    if (number != nullptr) {
        *number = n;
    }
    line_prefix_with_head_name(head, a, sizeof a);
    line_set_texts(a, line, 0);
    if (b[0] != '\0' && ui_hs_dial_present(head) == 0) {
        line_set_texts(b, line, 1);
    }
}

void home_compose_reset(void) {
    Timer *keep = g_cs.label_timer;
    std::memset(&g_cs, 0, sizeof g_cs);
    g_cs.label_timer = keep;
}
