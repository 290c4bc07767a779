// ui/screens/scr_entry_screens.cpp: the entry screens of the digit entry: the dial screen 208,
// the tone screen 210 and the list-number screen 85, the templated dial entry's rendering, the
// home screen's dial notices and the dial check.
#include <cstring>

#include "hooks/evlog.h"
#include "ui/engine/uisvc_dial.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_alerts.h"
#include "board/platform_table.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/uisvc_browse.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_text.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 NOTICE_NO_DIAL = 179;
constexpr u32 NOTICE_BUSY = 383;
constexpr u32 FORMAT_DIAL_KIND = 949;
constexpr u32 FORMAT_NO_KEYPAD = 947;
constexpr u32 NOTICE_KEYPAD_MS = 2100;
constexpr u32 LABEL_SEND = 13;
constexpr u32 LABEL_BACK = 2;
constexpr u32 LABEL_CANCEL = 1;
constexpr u32 LABEL_OK = 22;

struct Settings {
    u32 screen_id;
    u32 entry_mode;
    u8 max_len;
};
constexpr Settings SETTINGS[] = {{85, 1, 4}, {208, 1, 34}, {210, 2, 100}};

const Settings *settings_of(u32 screen_id) {
    for (const Settings &s : SETTINGS) {
        if (s.screen_id == screen_id) {
            return &s;
        }
    }
    return nullptr;
}

void feedback(u32 ok) {
    if (ok != 0) {
        ui_post_event_code5();
    } else {
        ui_post_event_code6();
    }
}

void format_notice(u32 format, u32 text_id, u32 duration_ms) {
    char text[61] = {};
    scr_get_text(static_cast<u16>(text_id), text, sizeof text);
    scr_dialog_request_plain(SCR_NOTICE, 1, 1, format, text, nullptr, nullptr, duration_ms, 0,
                             nullptr);
}

}  // namespace

PwWindow *scr_entry_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    const u32 key = arg & 0x7FFFFFFFu;
    const Settings *s = settings_of(screen_id);
    if (s == nullptr) {
        evlog_record(SCR_ENTRY_EVLOG_BAD_SCREEN, CALLER, screen_id, 0);
        scr_notice_refresh(NOTICE_NO_DIAL);
        if (key != 0) {
            ui_post_event_code6();
        }
        return nullptr;
    }
    if (screen_id == 208 && uisvc_head_dial_flag() == 0) {
        scr_notice_refresh(NOTICE_NO_DIAL);
        if (key != 0) {
            ui_post_event_code6();
        }
        return nullptr;
    }
    PwWindow *w = scr_entry_create(parent, screen_id, arg, node);
    UiEntryRecord *r = scr_entry_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    r->min_len = 1;
    r->entry_mode = s->entry_mode;
    r->max_len = s->max_len;
    if (screen_id == 208) {
        r->head.sel_number = static_cast<u16>(uisvc_head_selection());
        r->check_protected = static_cast<u8>((arg & 0x80000000u) != 0 ? 1 : 0);
    }
    if (key != 0) {
        r->last_key = key;
        if (screen_id == 85) {
            feedback(scr_entry_append_key(w, key, LABEL_CANCEL, LABEL_OK));
        } else {
            feedback(scr_entry_dial_key(key, r));
        }
    }
    r->shows_title_bar = static_cast<u8>(screen_id != 210 ? 1 : 0);
    scr_entry_layout(w);
    scr_focus_window(w);
    return w;
}

u32 scr_entry_dial_key(u32 key_word, UiEntryRecord *record) {
    const u32 id = record->head.screen_id;
    if (id == 208 && ui_radio_state_busy() != 0) {
        ui_post_refresh_once();
        scr_notice_refresh(NOTICE_BUSY);
        return 0;
    }
    const u32 code = key_word_code(key_word);
    char ch = scr_key_char_dtmf(code, key_word_class(key_word), record->entry_mode);
    if (ch == '\0') {
        return 0;
    }
    if (id == 208 && ch == '#' && record->length > record->prefix_len &&
        record->digits[record->length - 1] == '*') {
        // "*#" types a pause.
        --record->length;
        record->digits[record->length] = '\0';
        record->display[record->length] = '\0';
        ch = 'P';
    }
    const u32 ok = scr_entry_append(record, ch);
    if (ok != 0) {
        if (id == 208) {
            scr_entry_softkeys_after_append(record, LABEL_SEND);
        } else if (id == 210) {
            scr_entry_send_digits(record);
            scr_softkey_label_fill(&record->head.left_key_label, LABEL_BACK);
            scr_softkey_label_fill(&record->head.right_key_label, LABEL_CANCEL);
        }
    }
    if (id == 208) {
        scr_timeout_start(0);
    }
    return ok;
}

u32 scr_template_render(UiEntryRecord *record, u8 final, u8 mark) {
    const char *t = record->templ;
    char *out = record->display;
    u32 o = 0;
    u32 d = 0;
    u32 count = 0;
    u32 number = 0;
    u32 collected = 0;
    for (u32 i = 0; t[i] != '\0' && i < SCR_ENTRY_TEMPLATE_BYTES && o + 1 < SCR_ENTRY_DIGITS_BYTES;
         ++i) {
        const char c = t[i];
        if (c == 'X' || c == 'Q') {
            if (d < record->length) {
                const char digit = record->digits[d++];
                out[o++] = digit;
                if (c == 'Q' && collected < 3 && digit >= '0' && digit <= '9') {
                    number = number * 10 + static_cast<u32>(digit - '0');
                    ++collected;
                }
            } else {
                out[o++] = c == 'X' ? 'X' : 'S';
            }
            ++count;
        } else if (c == '-') {
            if (final != 0 || (o != 0 && out[o - 1] != '-')) {
                out[o++] = '-';
            }
        } else if (final != 0) {
            out[o++] = c;
        }
    }
    if (final == 0) {
        while (o != 0 && out[o - 1] == '-') {
            --o;
        }
    }
    out[o] = '\0';
    if (mark != 0) {
        for (u32 i = 0; i < o; ++i) {
            if (record->g_char != 0 && out[i] == static_cast<char>(record->g_char)) {
                out[i] = 'G';
            } else if (record->r_char != 0 && out[i] == static_cast<char>(record->r_char)) {
                out[i] = 'R';
            }
        }
    }
    if (collected != 0) {
        record->template_number = static_cast<u16>(number);
    }
    return count;
}

void scr_dial_kind_notice(u32 text_id) { format_notice(FORMAT_DIAL_KIND, text_id, 0); }

u32 scr_dial_check(u32 text_id) {
    if (uisvc_key10_available() != 0) {
        return 1;
    }
    format_notice(FORMAT_NO_KEYPAD, text_id, NOTICE_KEYPAD_MS);
    return 0;
}

void scr_dial_result_notice(const TaskMessage *message) {
    if (message == nullptr || message->length < 16) {
        return;
    }
    const u32 result = uimsg_u32(message, 12);
    switch (result) {
    case 0: ui_post_event_code5(); return;
    case 1:
        scr_notice_refresh(476);
        ui_post_event_start(57);
        return;
    case 3: scr_dialog_request_plain(203, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr); break;
    case 4: scr_notice_refresh(992); break;
    case 5: scr_notice_refresh(NOTICE_BUSY); break;
    default: scr_notice_refresh(331); break;
    }
    ui_post_event_code6();
}

void scr_dial_state_notice(const TaskMessage *message, HomeRecord *record) {
    if (message == nullptr || message->length < uimsg_1c3d::BYTES || ui_param_radio_kind_not_1() == 0) {
        return;
    }
    // The dial's state is the answer's code; its first byte is the request's tag.
    const u32 state = uimsg_u32(message, uimsg_1c3d::CODE);
    if (state == 11) {
        ui_post_event_code5();
        ui_post_refresh_once();
        if (record != nullptr && record->head.entry_screen_id == 181) {
            ui_activity_clear(0x20, 0);
        }
        return;
    }
    scr_notice_refresh(state == 13 ? 991 : state != 0 ? 86 : 381);
    ui_post_event_code6();
}

// The dial screen 134 of a head that takes the keys itself, opened from the home screen.
void scr_dial134_open_from_home(PwWindow *home, u32 word) {
    const UiScreenHead *head = scr_head(home);
    scr_open_for(home, 134, word | 0x80000000u, head != nullptr ? head->node : 0);
}

// ---- Screen 135: a list number typed on the keypad -------------------------------------------

namespace {

constexpr u32 ENTRY135_MAX = 4;
constexpr u32 LABEL_BACK_135 = 6;
constexpr u32 FIELD_LIST_NUMBER_FLAG = 0x22613;

s32 entry135_prehook(PwEvent *e) {
    if (e == nullptr || e->type != PW_EV_MESSAGE || e->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
    if (m->id == 0x1C0B && uimsg_u32(m, 12) == 8 && uimsg_u32(m, 20) == 1) {
        ui_post_refresh_once();
        ui_notice_refused_124();
    }
    return 0;
}

u32 entry135_handler(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case 0:
        if (scr_entry_delete_last(w, LABEL_BACK_135) == 0 || scr_entry_of(w)->length == 0) {
            *io = 0xFF;
        }
        return 3;
    case 1: return scr_entry135_send(w);
    case 2: *io = 0xFF; return 3;
    case 4: return scr_entry135_key(w);
    default: return 0;
    }
}

}  // namespace

u32 scr_entry135_send(PwWindow *window) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        return 2;
    }
    if (r->check_protected != 0 && uisvc_is_protected_number(r->digits) != 0) {
        uisvc_send_1d21(21);
        return 1;
    }
    if (r->length == 0) {
        return 2;
    }
    u32 number = 0;
    for (u32 i = 0; i < r->length && r->digits[i] >= '0' && r->digits[i] <= '9'; ++i) {
        number = number * 10 + static_cast<u32>(r->digits[i] - '0');
    }
    const u16 flag = static_cast<u16>(ui_config_field(FIELD_LIST_NUMBER_FLAG, 8, 0) != 0 ? 1 : 0);
    uimsg_send_1c7e_to(board_local_platform(), static_cast<u16>(number), flag, 0);
    ui_post_refresh_once();
    return 3;
}

u32 scr_entry135_key(PwWindow *window) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        return 2;
    }
    const char ch = scr_key_char(key_word_code(r->last_key));
    if (ch == '#') {
        return scr_entry135_send(window);
    }
    scr_timeout_start(0);
    if (ch == '*' || ch == '\0' || scr_entry_append(r, ch) == 0) {
        return 2;
    }
    scr_entry_softkeys_after_append(r, LABEL_OK);
    return 1;
}

PwWindow *scr_entry135_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    PwWindow *w = scr_entry_create(parent, screen_id, arg, node);
    UiEntryRecord *r = scr_entry_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    scr_softkey_label_fill(&r->head.left_key_label, LABEL_BACK_135);
    r->pre_hook = entry135_prehook;
    r->entry_mode = 1;
    r->tone_param = 0;
    r->max_len = ENTRY135_MAX;
    r->check_protected = static_cast<u8>((arg & 0x80000000u) != 0 ? 1 : 0);
    r->handler = entry135_handler;
    const u32 key = arg & 0x7FFFFFFFu;
    if (key != 0) {
        r->last_key = key;
        feedback(scr_entry135_key(w) == 1 ? 1 : 0);
    }
    scr_entry_set_handler_and_show(w, entry135_handler);
    return w;
}
