// ui/screens/scr_entry_dial.cpp: the dialling entries that first ask the radio for the selection
// (screens 132, 133 and 134) and then take digits as the templated entry 129, the plain dial
// entry 130 or the unit-id entry 131; the unit-id entries of the call and service kinds; and the
// code entry 316 that answers the radio's code request.
#include <cstring>

#include "board/platform_table.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_browse.h"
#include "ui/engine/uisvc_bt.h"
#include "ui/engine/uisvc_dial.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/engine/ui_preview.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_entry.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 NOTICE_BUSY = 383;
constexpr u32 NOTICE_NO_SELECTION = 178;
constexpr u32 NOTICE_BAD_UNIT = 86;
constexpr u32 TEXT_NO_KIND = 950;
constexpr u32 TEXT_NO_KIND_LIST = 951;
constexpr u32 TEXT_NO_KIND_HEAD = 952;
constexpr u32 EVENT_NO_KEYPAD = 102;
constexpr u32 MASK_KEYLESS_DIAL = 0x100;
constexpr u32 ACTIVITY_ENTRY = 0x20;
constexpr u32 SCREEN_TRAILING_LIST = 9;
constexpr u32 MSG_TRAILING_CHOICE = 0x1C1F;
constexpr u32 MSG_CALL_STATE = 0x1C0F;

enum : u32 {
    LABEL_CANCEL = 1,
    LABEL_BACK = 2,
    LABEL_DELETE = 4,
    LABEL_END = 6,
    LABEL_SEND_UNIT = 13,
    LABEL_SEND_ID = 23,
    LABEL_SEND = 24,
    LABEL_EXIT = 29,
    LABEL_OK = 40,
};
enum : u32 {
    TITLE_TEMPLATE = 44,
    TITLE_DIAL = 45,
    TITLE_HEAD_DIAL = 47,
    TITLE_CODE = 182,
    TITLE_UNIT = 242,
};

constexpr u32 UNIT_ID_MAX_LEN = 8;
constexpr u32 UNIT_ID_LAST = 0xFFFFFEu;  // 0 and 0xFFFFFF are no unit

void set_label(ScrSoftKeyLabel *label, u32 id) { scr_softkey_label_fill(label, id); }
void clear_label(ScrSoftKeyLabel *label) { std::memset(label, 0, sizeof *label); }
bool has_label(const ScrSoftKeyLabel &label) {
    for (u8 b : label.bytes) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

void set_title(UiEntryRecord *r, u32 text_id) {
    scr_get_text(static_cast<u16>(text_id), r->head.title, sizeof r->head.title);
    r->head.title[sizeof r->head.title - 1] = '\0';
}

bool answered(const UiEntryRecord *r) { return r->head.sel_owner == 0 || r->head.sel_answered != 0; }

u32 decimal_of(const UiEntryRecord *r) {
    u32 n = 0;
    for (u32 i = 0; i < r->length && i < UNIT_ID_MAX_LEN; ++i) {
        const char c = r->digits[i];
        if (c >= '0' && c <= '9') {
            n = n * 10 + static_cast<u32>(c - '0');
        }
    }
    return n;
}

// The entry's digits become the final rendering of its template, then go out.
void template_final_send(PwWindow *w, UiEntryRecord *r) {
    scr_template_render(r, 1, 0);
    const std::size_t n = strnlen(r->display, SCR_ENTRY_MAX_LEN);
    std::memcpy(r->digits, r->display, n);
    r->digits[n] = '\0';
    r->length = static_cast<u8>(n);
    scr_template_send(r);
    (void)w;
    ui_post_refresh_once();
}

// ---- Screens 132 and 133 before the answer ---------------------------------------------------

u32 dial_select_handler(PwWindow *w, u32 code, u8 *io) {
    UiEntryRecord *r = scr_entry_of(w);
    switch (code) {
    case 0: *io = r->head.screen_id == 132 ? 1 : 0xFF; return 0;
    case 10: {
        const u32 result = scr_dial_configure(w, r->last_key != 0 ? 1 : 0);
        if (result == 2) {
            *io = 1;
        }
        return result;
    }
    default: return 0;
    }
}

// The record of a new entry window that works on the head's current selection: its entry mode and
// tone, the protected-number check the argument's top bit asks for, and the selection's number.
UiEntryRecord *selection_entry(PwWindow *w, u32 arg, u32 entry_mode, u32 tone) {
    UiEntryRecord *r = scr_entry_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    r->entry_mode = entry_mode;
    r->tone_param = tone;
    r->check_protected = static_cast<u8>((arg & 0x80000000u) != 0 ? 1 : 0);
    r->head.sel_number = static_cast<u16>(uisvc_head_selection());
    return r;
}

PwWindow *dial_select_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    if (ui_radio_state_busy() != 0) {
        ui_post_event_code6();
        scr_notice_refresh(NOTICE_BUSY);
        return nullptr;
    }
    PwWindow *w = scr_entry_create(parent, screen_id, arg, node);
    UiEntryRecord *r = selection_entry(w, arg, 0, 1);
    if (r == nullptr) {
        return nullptr;
    }
    r->max_len = 0;
    r->last_key = arg & 0x7FFFFFFFu;
    r->shows_title_bar = 1;
    set_label(&r->head.left_key_label, screen_id == 132 ? LABEL_CANCEL : LABEL_EXIT);
    if (scr_entry_request_selection(w, 1) == 0) {
        ui_post_event_code6();
        scr_notice_refresh(NOTICE_NO_SELECTION);
        scr_window_destroy(w);
        return nullptr;
    }
    scr_entry_set_handler_and_show(w, dial_select_handler);
    return w;
}

// ---- Screen 129, the templated entry ---------------------------------------------------------

u32 template_handler(PwWindow *w, u32 code, u8 *io) {
    UiEntryRecord *r = scr_entry_of(w);
    switch (code) {
    case 0:
        if (r->length == 0) {
            *io = 1;
            return 1;
        }
        --r->length;
        r->digits[r->length] = '\0';
        scr_template_render(r, 0, 1);
        if (r->length + 1u == r->max_len) {
            clear_label(&r->head.right_key_label);
        }
        if (r->length == 0) {
            set_label(&r->head.left_key_label, LABEL_EXIT);
        }
        scr_timeout_start(0);
        return 1;
    case 1:
        if (!answered(r) || r->length != r->max_len) {
            return 2;
        }
        template_final_send(w, r);
        return 1;
    case 4: return scr_template_key(w);
    case 6:
    case 7:
        if (scr_template_q_ready(w) == 0) {
            return 2;
        }
        (void)scr_open_for(nullptr, SCREEN_TRAILING_LIST, 0, scr_owner_word());
        return 1;
    case 9:
        if (scr_template_q_ready(w) != 0) {
            r->sk1_highlight = 1;
            r->sk2_highlight = 1;
        }
        return 3;
    default: return 0;
    }
}

s32 template_prehook(PwEvent *e) {
    if (e == nullptr || e->type != PW_EV_MESSAGE || e->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
    if (m->id != MSG_TRAILING_CHOICE || m->length < 14 || scr_template_q_ready(e->window) == 0) {
        return 0;
    }
    UiEntryRecord *r = scr_entry_of(e->window);
    r->template_number = uimsg_u8(m, 13);
    template_final_send(e->window, r);
    return 0;
}

// Digit positions from the current one up to the next separator that follows one or more of
// them, or to the end.
u32 positions_to_separator(const UiEntryRecord *r) {
    u32 pos = 0;
    u32 count = 0;
    for (u32 i = 0; i < SCR_ENTRY_TEMPLATE_BYTES && r->templ[i] != '\0'; ++i) {
        const char c = r->templ[i];
        if (c == 'X' || c == 'Q') {
            if (pos >= r->length) {
                ++count;
            }
            ++pos;
        } else if (c == '-' && count != 0) {
            break;
        }
    }
    return count;
}

// ---- Screen 130, the plain dial entry --------------------------------------------------------

u32 dial130_handler(PwWindow *w, u32 code, u8 *io) {
    UiEntryRecord *r = scr_entry_of(w);
    switch (code) {
    case 0:
        if (r->entry_mode == 2 || scr_entry_delete_last(w, LABEL_EXIT) == 0) {
            *io = 1;
        }
        return 0;
    case 1:
        if (!answered(r) || r->entry_mode != 1 || r->length == 0) {
            return 2;
        }
        scr_template_send(r);
        ui_post_refresh_once();
        return 0;
    case 5:
        if (r->entry_mode == 2) {
            scr_entry_tone_stop(w, 0);
            scr_timeout_start(0);
        }
        return 0;
    case 2:
    case 8: scr_entry_tone_stop(w, 0); return 0;
    case 4: return scr_dial130_key(w);
    default: return 0;
    }
}

// ---- Screen 134, the dial entry of a head that takes the keys itself -------------------------

u32 dial134_handler(PwWindow *w, u32 code, u8 *io) {
    UiEntryRecord *r = scr_entry_of(w);
    switch (code) {
    case 0:
        if (!has_label(r->head.left_key_label)) {
            return 2;
        }
        if (r->entry_mode == 1 && scr_entry_delete_last(w, LABEL_EXIT) != 0) {
            return 0;
        }
        if (r->length != 0) {
            uimsg_send_1c44();
        }
        *io = 1;
        return 1;
    case 1:
        if (!answered(r) || r->entry_mode != 1 || r->length == 0) {
            return 2;
        }
        scr_template_send(r);
        *io = 0xFF;
        return r->limit_flag != 0 ? 3 : 1;
    case 2: scr_entry_tone_stop(w, 0); return 3;
    case 3:
        if (uisvc_head_dial_flag() != 0 && uisvc_head_call_entry() == 0) {
            uimsg_send_1c44();
        }
        return 0;
    case 5:
        if (r->entry_mode == 2) {
            scr_entry_tone_stop(w, 0);
            scr_timeout_start(0);
        }
        return 0;
    case 8: scr_entry_tone_stop(w, 0); return 0;
    case 4: return scr_dial134_key(w);
    case 10: {
        if (uisvc_dial_kind() == 0) {
            scr_dial_kind_notice(TEXT_NO_KIND_HEAD);
            *io = 1;
            return 2;
        }
        r->max_len = scr_entry_dial_max_len();
        r->limit_flag = uisvc_dial_params()->flags;
        if (uisvc_head_keys_open() != 0) {
            r->head.left_key_label.bytes[0] = 0;
            r->template_flags[1] = 1;
        }
        const u32 key = key_word_code(r->last_key);
        if (key >= 1 && key <= 12) {
            (void)scr_dial134_key(w);
        }
        return r->entry_mode == 2 && r->limit_flag != 0 ? 3 : 1;
    }
    default: return 0;
    }
}

// ---- The unit-id entries ---------------------------------------------------------------------

struct UnitKind {
    u32 screen_id;
    u32 request_kind;
};
constexpr UnitKind UNIT_KINDS[] = {{131, 16}, {158, 2},  {159, 23}, {164, 3}, {166, 4},
                                   {168, 5},  {170, 9},  {172, 10}, {174, 8}, {178, 7}};

u32 unit_back_label(u32 screen_id) {
    return screen_id == 131 ? LABEL_EXIT : screen_id == 158 ? LABEL_BACK : LABEL_CANCEL;
}
u32 unit_send_label(u32 screen_id) {
    return screen_id == 131 || screen_id == 181 ? LABEL_SEND_UNIT : LABEL_SEND_ID;
}

u32 unit_id_handler(PwWindow *w, u32 code, u8 *io) {
    UiEntryRecord *r = scr_entry_of(w);
    const u32 id = r->head.screen_id;
    switch (code) {
    case 0:
        if (scr_entry_delete_last(w, unit_back_label(id)) == 0) {
            *io = 1;
        }
        return 0;
    case 1:
    case 2: return scr_unit_id_send(w);
    case 4:
        return scr_entry_append_key(w, r->last_key, unit_back_label(id), unit_send_label(id)) != 0
                   ? 1
                   : 2;
    default: return 0;
    }
}

s32 unit_id_prehook(PwEvent *e) {
    if (e != nullptr && e->type == PW_EV_MESSAGE && e->message != nullptr) {
        const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
        if (m->id == MSG_CALL_STATE && m->length >= 16 && uimsg_u32(m, 12) == 3) {
            ui_post_refresh_once();
        }
    }
    return 0;
}

// ---- Screen 316, the code entry --------------------------------------------------------------

u32 code_entry_handler(PwWindow *w, u32 code, u8 *io) {
    UiEntryRecord *r = scr_entry_of(w);
    switch (code) {
    case 1:
        bt_ui_request_name(r->digits);
        r->head.argument = 1;
        *io = 1;
        return 1;
    case 0:
        if (scr_entry_delete_last(w, LABEL_BACK) == 0) {
            bt_ui_request17();
            r->head.argument = 1;
            *io = 1;
        }
        return 0;
    case 4: {
        const char ch = scr_key_char(key_word_code(r->last_key));
        if (ch == '\0' || ch == '*' || ch == '#' || scr_entry_append(r, ch) == 0) {
            return 2;
        }
        set_label(&r->head.right_key_label, LABEL_OK);
        return 1;
    }
    case 8:
        if (r->head.argument == 0) {
            bt_ui_request17();
        }
        // The code is a secret: nothing of it stays in the freed record.
        std::memset(r->digits, 0, sizeof r->digits);
        std::memset(r->display, 0, sizeof r->display);
        r->length = 0;
        return 0;
    default: return 0;
    }
}

}  // namespace

u32 scr_entry_request_selection(PwWindow *window, u32 kind) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr || ui_preview_request(window, r->tone_param, kind, 0, nullptr, 0) == 0) {
        return 0;
    }
    scr_sel_mark_requested(window);
    return 1;
}

PwWindow *scr_dial132_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    return dial_select_open(parent, screen_id, arg, node);
}

PwWindow *scr_dial133_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    return dial_select_open(parent, screen_id, arg, node);
}

u32 scr_dial_configure(PwWindow *window, u32 typed) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        return 2;
    }
    const u32 text = uisvc_head_has_unit_list() != 0 ? TEXT_NO_KIND_LIST : TEXT_NO_KIND;
    if (uisvc_dial_kind() == 0) {
        scr_dial_kind_notice(text);
        return 2;
    }
    if (scr_dial_check(text) == 0) {
        return 2;
    }
    const UiDialParams *p = uisvc_dial_params();
    if (p->template_mode != 0) {
        r->template_mode = 1;
        r->template_auto = p->template_auto;
        r->g_char = p->g_char;
        r->r_char = p->r_char;
        std::memcpy(r->templ, p->templ, SCR_ENTRY_TEMPLATE_BYTES);
        r->templ[SCR_ENTRY_TEMPLATE_BYTES] = '\0';
        const u32 positions = scr_template_render(r, 0, 1);
        r->max_len = static_cast<u8>(positions > SCR_ENTRY_MAX_LEN ? SCR_ENTRY_MAX_LEN : positions);
        r->head.screen_id = 129;
        r->handler = template_handler;
        r->pre_hook = template_prehook;
        set_label(&r->head.left_key_label, LABEL_EXIT);
        if (typed != 0) {
            (void)scr_template_key(window);
        }
        set_title(r, TITLE_TEMPLATE);
    } else if (uisvc_dial_mode() != 4) {
        r->max_len = scr_entry_dial_max_len();
        r->limit_flag = p->flags;
        r->head.screen_id = 130;
        r->handler = dial130_handler;
        set_label(&r->head.left_key_label, LABEL_EXIT);
        if (typed != 0) {
            (void)scr_dial130_key(window);
        }
        if (scr_digit_released() != 0) {
            scr_entry_tone_stop(window, 0);
        }
        set_title(r, TITLE_DIAL);
    } else {
        ui_activity_set(ACTIVITY_ENTRY);
        scr_unit_id_become_131(window, typed);
        set_title(r, TITLE_UNIT);
    }
    return 1;
}

u32 scr_dial130_key(PwWindow *window) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr || (!answered(r) && ui_radio_state_idle() != 0)) {
        return 2;
    }
    const char ch = scr_key_char_dtmf(key_word_code(r->last_key), key_word_class(r->last_key),
                                      r->entry_mode);
    if (ch == '\0' || scr_entry_append(r, ch) == 0) {
        return 2;
    }
    if (r->entry_mode == 2) {
        scr_entry_tone_start(r, ch);
        return 3;
    }
    scr_entry_softkeys_after_append(r, LABEL_SEND);
    return 1;
}

u32 scr_template_q_ready(PwWindow *window) {
    const UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr || !answered(r)) {
        return 0;
    }
    u32 pos = 0;
    bool q_follows = false;
    for (u32 i = 0; i < SCR_ENTRY_TEMPLATE_BYTES && r->templ[i] != '\0'; ++i) {
        const char c = r->templ[i];
        if (c != 'X' && c != 'Q') {
            continue;
        }
        if (pos < r->length) {
            if (c == 'Q') {
                return 0;  // a trailing-number position is typed already
            }
        } else if (c == 'X') {
            return 0;  // digit positions are still open
        } else {
            q_follows = true;
        }
        ++pos;
    }
    return q_follows ? 1 : 0;
}

u32 scr_template_key(PwWindow *window) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr || !answered(r) || r->length >= r->max_len) {
        return 2;
    }
    const u32 code = key_word_code(r->last_key);
    char ch = scr_key_char(code);
    u32 count = 1;
    if (code == 11 || code == 12) {
        if (r->template_auto == 0) {
            return 2;
        }
        ch = 'G';
        count = code == 12 ? positions_to_separator(r) : 1;
    } else if (ch == '\0') {
        return 2;
    } else if (r->template_auto != 0 && static_cast<u8>(ch) == r->g_char) {
        ch = 'G';
    }
    for (u32 i = 0; i < count && scr_entry_append(r, ch) != 0; ++i) {
    }
    scr_template_render(r, 0, 1);
    if (r->length != 0) {
        set_label(&r->head.left_key_label, LABEL_DELETE);
    }
    if (r->length == r->max_len) {
        set_label(&r->head.right_key_label, LABEL_SEND);
    }
    return 1;
}

void scr_template_send(UiEntryRecord *record) {
    scr_req_send_1c3c(record->head.sel_number, 0, record->digits,
                      static_cast<u16>(strnlen(record->digits, SCR_ENTRY_MAX_LEN)), 0,
                      record->template_number, 0, 0, 0, SCR_DIAL_KIND_HEAD_MODE);
}

PwWindow *scr_dial134_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    const u32 key = arg & 0x7FFFFFFFu;
    if (key == 0 && ui_hs_current_mask_test(MASK_KEYLESS_DIAL) != 0) {
        scr_dial_kind_notice(TEXT_NO_KIND_HEAD);
        return nullptr;
    }
    if (scr_dial_check(TEXT_NO_KIND_HEAD) == 0) {
        ui_post_event_start(EVENT_NO_KEYPAD);
        return nullptr;
    }
    PwWindow *w = scr_entry_create(parent, screen_id, arg, node);
    UiEntryRecord *r = selection_entry(w, arg, 0, 2);
    if (r == nullptr) {
        return nullptr;
    }
    r->max_len = 0;
    r->last_key = key;
    set_label(&r->head.left_key_label, LABEL_EXIT);
    r->tall_header = 1;
    r->shows_title_bar = 1;
    set_title(r, TITLE_HEAD_DIAL);
    if (scr_entry_request_selection(w, 2) == 0) {
        scr_window_destroy(w);
        return nullptr;
    }
    scr_entry_set_handler_and_show(w, dial134_handler);
    return w;
}

u32 scr_dial134_key(PwWindow *window) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        return 2;
    }
    if (r->entry_mode != 2) {
        scr_timeout_start(0);
    }
    if (!answered(r)) {
        return 2;
    }
    const char ch = scr_key_char_dtmf(key_word_code(r->last_key), key_word_class(r->last_key),
                                      r->entry_mode);
    if (ch == '\0' || scr_entry_append(r, ch) == 0) {
        return 2;
    }
    if (r->entry_mode != 2) {
        scr_entry_softkeys_after_append(r, LABEL_SEND);
        return 1;
    }
    scr_entry_tone_start(r, ch);
    if (r->length != 0 && r->template_flags[1] == 0) {
        set_label(&r->head.left_key_label, LABEL_END);
    }
    scr_timeout_stop();
    if (r->shows_title_bar != 0) {
        r->shows_title_bar = 0;
        if (scr_active_window() == window) {
            scr_bars_restore(0);
        }
    }
    return 3;
}

PwWindow *scr_unit_id_open(PwWindow *parent, u32 screen_id, u32 arg, u32 node) {
    PwWindow *w = scr_entry_create(parent, screen_id, arg, node);
    UiEntryRecord *r = selection_entry(w, arg, 1, 0);
    if (r == nullptr) {
        return nullptr;
    }
    const u32 key = arg & 0x7FFFFFFFu;
    scr_unit_id_start(w, key != 0 ? 1 : 0, key);
    if (uisvc_head_id_check() != 0) {
        r->min_len = 3;
    }
    ui_activity_set(ACTIVITY_ENTRY);
    uisvc_activity_hold(ACTIVITY_ENTRY);
    scr_entry_set_handler_and_show(w, unit_id_handler);
    return w;
}

void scr_unit_id_start(PwWindow *window, u32 typed, u32 key) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        return;
    }
    r->max_len = UNIT_ID_MAX_LEN;
    r->min_len = 1;
    const u32 id = r->head.screen_id;
    if (typed != 0) {
        r->last_key = key;
        const char ch = scr_key_char(key_word_code(key));
        if (ch >= '0' && ch <= '9' && scr_entry_append(r, ch) != 0) {
            ui_post_event_code5();
        }
    }
    if (r->length < r->min_len) {
        set_label(&r->head.left_key_label, unit_back_label(id));
        clear_label(&r->head.right_key_label);
    } else {
        set_label(&r->head.left_key_label, LABEL_DELETE);
        set_label(&r->head.right_key_label, unit_send_label(id));
    }
}

void scr_unit_id_become_131(PwWindow *window, u32 typed) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr) {
        return;
    }
    r->head.screen_id = 131;
    r->handler = unit_id_handler;
    r->pre_hook = unit_id_prehook;
    scr_unit_id_start(window, typed, r->last_key);
}

u32 scr_unit_id_send(PwWindow *window) {
    UiEntryRecord *r = scr_entry_of(window);
    if (r == nullptr || r->length < r->min_len) {
        return 2;
    }
    const u32 id = r->head.screen_id;
    if (id == 181 && r->check_protected != 0 && uisvc_is_protected_number(r->digits) != 0) {
        uisvc_send_1d21(21);
        return 1;
    }
    if (ui_radio_state_busy() != 0) {
        scr_notice_refresh(NOTICE_BUSY);
        return 2;
    }
    if (id == 181) {
        scr_req_send_1c3c(scr_sel_number(window), 0, r->digits, r->length, 0, 0, 0, 0, 0,
                          SCR_DIAL_KIND_HEAD_MODE);
        return 3;
    }
    const u32 number = decimal_of(r);
    if (uisvc_head_id_check() == 0 && (number == 0 || number > UNIT_ID_LAST)) {
        scr_notice_refresh(NOTICE_BAD_UNIT);
        return 2;
    }
    if (id == 159) {
        msg_send_text(r->head.sel_number, 3, number);
        return 3;
    }
    u32 kind = 0;
    for (const UnitKind &k : UNIT_KINDS) {
        if (k.screen_id == id) {
            kind = k.request_kind;
        }
    }
    scr_req_send_1c49(r->head.sel_number, r->digits, number, kind, 3, 0, 0);
    return 3;
}

PwWindow *scr_code_entry_open(void) {
    PwWindow *w = scr_entry_create(nullptr, SCR_CODE_REQUEST_SCREEN, 0, board_local_platform());
    UiEntryRecord *r = scr_entry_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    r->entry_mode = 1;
    r->tone_param = 0;
    r->max_len = 15;
    set_label(&r->head.left_key_label, LABEL_BACK);
    r->shows_title_bar = 1;
    set_title(r, TITLE_CODE);
    scr_entry_set_handler_and_show(w, code_entry_handler);
    return w;
}
