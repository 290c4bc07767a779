// ui/screens/msg_compose.cpp
#include "ui/screens/msg_compose.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "BaseLibrary/text_strings.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_stored_text.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/screens/list_screens.h"
#include "ui/screens/msg_alert.h"
#include "ui/screens/scr_choice.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_setting_dialogs.h"
#include "ui/screens/scr_table.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_window.h"
#include "ui/screens/text_entry.h"

namespace {

constexpr u32 ACTIVITY_RECIPIENT = 64;
constexpr u32 NAME_BYTES = 99;
constexpr u32 NOTICE_MS = 2100;
constexpr u32 RETRY_BUSY_MS = 1200;
constexpr u32 RETRY_IDLE_MS = 10000;
constexpr u32 SCREEN_COMPOSE = 160;
constexpr u32 SCREEN_SEND_MENU = 118;
constexpr u32 SCREEN_RECIPIENTS = 361;
constexpr u32 SCREEN_REPLY_MENU = 360;
constexpr u32 SCREEN_MENU = 416;
constexpr u32 SCREEN_MENU_ALL = 417;
constexpr u32 SCREEN_CONFIRM = 421;
constexpr u32 SCREEN_STATUS_REPLY = 418;
constexpr u32 SCREEN_STATUS = 155;
constexpr u32 SCREEN_LIST_A = 419, SCREEN_LIST_B = 420;

MsgComposeState g_c;

struct Sending {
    u32 kind;  // 0: nothing kept
    u8 head;
    u8 message[uimsg_1d54::BYTES];
    char name[NAME_BYTES + 1];
    u8 record[uimsg_rec140::BYTES];
    u8 record_kept;
};
Sending g_s;

u8 g_confirm_flag;

void accept_tone() { ui_post_event_code5(); }
void error_tone() { ui_post_event_code6(); }

u16 selection_word() { return static_cast<u16>(uisvc_head_selection() & 0xFFFFu); }

// Whole UTF-8 characters of at most max bytes.
u32 fit_text(const char *text, u32 len, u32 max) {
    if (len <= max) {
        return len;
    }
    u32 n = max;
    while (n > 0 && (static_cast<u8>(text[n]) & 0xC0u) == 0x80u) {
        --n;
    }
    return n;
}

void keep_text(const char *text) {
    const u32 n = fit_text(text, static_cast<u32>(std::strlen(text)), MSG_COMPOSE_TEXT_MAX);
    std::memcpy(g_c.text, text, n);
    g_c.text[n] = '\0';
    g_c.len = n;
}

void unit_name(u32 id, char *out) { std::snprintf(out, NAME_BYTES + 1, "%u", id); }

u32 sending_fn(PwWindow *w, u32 code, u8 *io);
u32 retry_fn(PwWindow *w, u32 code, u8 *io);

// ---- The sending dialog and its outcome ----------------------------------------------------

void dialog_name_text(PwWindow *w) {
    char label[SCR_DIALOG_LINE_BYTES] = {};
    scr_get_text(90, label, sizeof label);
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    std::snprintf(text, sizeof text, "%s %s", label, g_s.name);
    scr_dialog_set_text(w, text);
}

u32 result_notice_fn(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_CREATE: {
        scr_dialog_set_timed(w, 2, NOTICE_MS);
        scr_dialog_set_right_label(w, 27);
        UiDialogRecord *r = scr_dialog_of(w);
        if (r != nullptr && r->parameter != nullptr) {
            const u8 *b = static_cast<const u8 *>(r->parameter) - dialog_req::COMPOSE;
            scr_dialog_set_text_id(w, be32_get(b + dialog_req::TEXT_ID), r->style);
        }
        return DLG_ACT_3;
    }
    case DLG_CODE_SOFTKEY2:
    case DLG_CODE_TIMER: *io = 1; return DLG_ACT_VALID;
    default: return DLG_ACT_HANDLED;
    }
}

void sent_done() {
    ui_stored_text_clear();
    g_c.active = 0;
}

s32 send_result(PwEvent *e) {
    if (e == nullptr || e->type != PW_EV_MESSAGE || e->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
    PwWindow *w = e->window;
    switch (m->id) {
    case uimsg_1c48::ID: break;
    case 0x1C13: ui_post_refresh_once(); return 1;
    case uimsg_1d7c::ID: {
        const u16 changed = uimsg_u16(m, uimsg_1d7c::CHANGED_ID);
        if (uimsg_u32(m, uimsg_1d7c::LIST) == 1 && changed != 0xFFFF) {
            be16_put(g_s.record + uimsg_rec140::BYTES - 2, changed);
        }
        return 0;
    }
    default: return 0;
    }
    if (uimsg_u32(m, uimsg_1c48::FIRST) != 1) {
        return 0;
    }
    const u32 outcome = uimsg_u32(m, uimsg_1c48::OUTCOME);
    const u32 reason = uimsg_u32(m, uimsg_1c48::REASON);
    switch (outcome) {
    case 0: evlog_record_input(MSG_COMPOSE_EVLOG_RESULT, SYS_HERE(), outcome, reason); break;
    case 1: {
        uimsg_copy_out(m, uimsg_1c48::RECORD, g_s.record, sizeof g_s.record);
        g_s.record_kept = 1;
        char alias[NAME_BYTES + 1] = {};
        uimsg_text(m, uimsg_1c48::RECORD + uimsg_rec140::TEXT, uimsg_rec140::TEXT_ROOM, alias,
                   sizeof alias);
        const u32 id = be32_get(g_s.record + uimsg_rec140::VALUE);
        if (alias[0] != '\0') {
            str_utf8_lcpy(g_s.name, alias, sizeof g_s.name);
        } else if (id != 0) {
            unit_name(id, g_s.name);
        } else {
            scr_get_text(358, g_s.name, sizeof g_s.name);
        }
        dialog_name_text(w);
        break;
    }
    case 3:
        accept_tone();
        scr_dialog_request_custom(158, result_notice_fn);
        sent_done();
        break;
    case 4:
        ui_post_event_80b();
        scr_dialog_request_custom(874, result_notice_fn);
        sent_done();
        break;
    case 5:
        switch (reason) {
        case 0: evlog_record_input(MSG_COMPOSE_EVLOG_RESULT, SYS_HERE(), outcome, reason); break;
        case 1: scr_notice_refresh(476); accept_tone(); break;
        case 2: ui_post_event_81(); scr_dialog_request_custom(870, retry_fn); break;
        case 5:
        case 6: error_tone(); scr_dialog_request_custom(132, retry_fn); break;
        case 9: ui_post_event_102(); ShowTimedNotice(883); break;
        case 11: ui_post_event_102(); ShowTimedNotice(688); break;
        default:
            if (reason <= 11) {
                ui_post_event_102();
                scr_dialog_request_custom(870, retry_fn);
            }
            break;
        }
        break;
    default: break;
    }
    scr_window_redraw(w);
    return 1;
}

u32 sending_fn(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_CREATE: {
        UiDialogRecord *r = scr_dialog_of(w);
        if (r != nullptr) {
            r->head.screen_id = MSG_SENDING_SCREEN;
            r->pre_hook = send_result;
        }
        scr_dialog_set_mode(w, 3);
        dialog_name_text(w);
        scr_dialog_set_left_label(w, 2);
        ui_activity_clear(ACTIVITY_RECIPIENT, 1);
        return DLG_ACT_3;
    }
    case DLG_CODE_SOFTKEY1:
        scr_notice_for(1000, 5000);
        *io = 0xFF;
        return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2: return DLG_ACT_INVALID;
    case DLG_CODE_OK:
    case DLG_CODE_INACTIVITY: return DLG_ACT_3;
    case DLG_CODE_DESTROY: g_s = Sending{}; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

s32 retry_hook(PwEvent *e) {
    if (e == nullptr || e->type != PW_EV_MESSAGE || e->message == nullptr) {
        return 0;
    }
    const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
    UiDialogRecord *r = scr_dialog_of(e->window);
    if (r == nullptr) {
        return 0;
    }
    if (m->id == 0x805A) {
        r->answered = 1;
        return 0;
    }
    if (m->id == 0x1C13) {
        scr_dialog_set_right_label(e->window, 0);
        scr_dialog_set_timeout(e->window, RETRY_BUSY_MS);
        return 0;
    }
    return 0;
}

u32 retry_fn(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_CREATE: {
        UiDialogRecord *r = scr_dialog_of(w);
        if (r != nullptr) {
            r->head.screen_id = MSG_RETRY_SCREEN;
            r->pre_hook = retry_hook;
            if (r->parameter != nullptr) {
                const u8 *b = static_cast<const u8 *>(r->parameter) - dialog_req::COMPOSE;
                scr_dialog_set_text_id(w, be32_get(b + dialog_req::TEXT_ID), r->style);
            }
        }
        scr_dialog_set_left_label(w, 2);
        if (ui_radio_state_idle() == 0) {
            scr_dialog_set_timeout(w, RETRY_BUSY_MS);
        } else {
            scr_dialog_set_timeout(w, RETRY_IDLE_MS);
            scr_dialog_set_right_label(w, 66);
        }
        return DLG_ACT_3;
    }
    case DLG_CODE_SOFTKEY2:
        if (g_s.kind == 0) {
            evlog_record(MSG_COMPOSE_EVLOG_RETRY_EMPTY, SYS_HERE(), 0, 0);
            return DLG_ACT_INVALID;
        }
        msg_send_outgoing(MSG_SEND_KIND_RETRY, nullptr, nullptr);
        *io = 1;
        return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY1: *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_TIMER: *io = 0xFF; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

void send_kept() {
    const u8 own = board_local_platform();
    const bool text = g_s.kind == MSG_SEND_KIND_TEXT;
    const MessageId id = text ? uimsg_1d54::ID : MSG_SECOND_FORM;
    const u32 bytes = text ? uimsg_1d54::BYTES : MSG_SECOND_FORM_BYTES;
    TaskMessage *m = uimsg_heap_new(id, bytes, own, 0, own, 0);
    if (m == nullptr) {
        return;
    }
    std::memcpy(reinterpret_cast<u8 *>(m) + UIMSG_HEAD_BYTES, g_s.message + UIMSG_HEAD_BYTES,
                bytes - UIMSG_HEAD_BYTES);
    msg_send(TASK_PERS, id, m);
}

// ---- The composer ----------------------------------------------------------------------------

s32 compose_fn(PwWindow *w, const char *text, u8, u8 view_only, u8, u32 event, u8 *out);

void send_menu_open(PwWindow *editor);

u32 send_menu_choice(PwWindow *menu, u32 option) {
    PwWindow *editor = menu != nullptr ? menu->parent : nullptr;
    switch (option) {
    case 76: scr_window_redraw(editor); return 0;
    case 77: msg_send_byte(TASK_UIMMI_ENGINE, 0x8056, 0); return 0;
    case 75: msg_send_by_mode(scr_sel_number(editor), scr_screen_value_of(menu)); return 0;
    default:
        evlog_record(MSG_COMPOSE_EVLOG_SEND_CHOICE, SYS_HERE(), option, 0);
        error_tone();
        return 0;
    }
}

void send_menu_open(PwWindow *editor) {
    ScreenDescriptor d;
    scr_desc_init(&d, SCREEN_SEND_MENU, 238, send_menu_choice);
    const bool has_text = g_c.len != 0;
    if (has_text) scr_desc_add_item(&d, 75, 871);
    scr_desc_add_item(&d, 76, 872);
    if (has_text) scr_desc_add_item(&d, 77, 873);
    scr_desc_show(&d, scr_screen_value_of(editor));
}

s32 compose_fn(PwWindow *w, const char *text, u8, u8 view_only, u8, u32 event, u8 *out) {
    switch (event) {
    case 0:
        keep_text(text != nullptr ? text : "");
        g_c.empty = static_cast<u8>(g_c.len == 0 ? 1 : 0);
        g_c.active = static_cast<u8>(g_c.len != 0 ? 1 : 0);
        *out = 1;
        return 2;
    case 1:
    case 2: {
        keep_text(text != nullptr ? text : "");
        const u32 arg = scr_screen_value_of(w);
        if (view_only != 0) {
            if (arg == 7 || arg == 8) {
                msg_reply(arg);
                return 2;
            }
            if (arg == 5 || arg == 6) {
                evlog_record(MSG_COMPOSE_EVLOG_VIEW_ARG, SYS_HERE(), arg, 0);
                return 2;
            }
        }
        if (ui_hs_head_type(ui_current_head()) != 0) {
            return 2;
        }
        if (view_only != 0) {
            msg_send_by_mode(scr_sel_number(w), arg);
        } else {
            send_menu_open(w);
        }
        return 2;
    }
    case 7:
        if (text_entry_last_char(w) == '*') {
            scr_repeat_stop();
            return 1;
        }
        return 2;
    case 10:
        keep_text(text != nullptr ? text : "");
        if (g_c.active != 0) {
            ui_stored_text_write(g_c.text, g_c.len);
            g_c.active = 0;
        }
        return 2;
    case 11: {
        s32 answer = 2;
        if (uisvc_head_free_text() == 0) {
            ShowTimedNotice(534);
            answer = 3;
        }
        g_c.active = 1;
        const TextLimit limit = uisvc_head_text_limit();
        text_entry_set_limit(w, &limit);
        return answer;
    }
    default: return 2;
    }
}

// ---- The recipient entry -------------------------------------------------------------------

s32 unit_entry_fn(PwWindow *w, const char *text, u8, u8, u8, u32 event, u8 *out) {
    if (event != 1 && event != 2) {
        return 2;
    }
    u32 id = 0;
    const bool parsed = text != nullptr && std::sscanf(text, "%u", &id) == 1;
    if (!parsed || id > MSG_UNIT_ID_MAX) {
        scr_dialog_request_custom(331, scr_notice_style2_handler);
        return 1;
    }
    str_utf8_lcpy(g_c.last_unit_text, text, sizeof g_c.last_unit_text);
    msg_send_text(selection_word(), 3, id);
    (void)w;
    *out = 0;
    return 2;
}

s32 alias_entry_fn(PwWindow *, const char *text, u8, u8, u8, u32 event, u8 *) {
    if (event != 1 && event != 2) {
        return 2;
    }
    str_utf8_lcpy(g_c.last_alias, text != nullptr ? text : "", sizeof g_c.last_alias);
    msg_send_text_alias(selection_word(), g_c.last_alias);
    return 2;
}

void recipient_entry(void) {
    PwWindow *w = text_entry_create(nullptr, 0);
    if (w == nullptr) {
        return;
    }
    text_entry_set_hold(w, ACTIVITY_RECIPIENT);
    const bool units = uisvc_head_has_unit_list() != 0;
    if (units) {
        text_entry_set_input_type(w, 0);
        text_entry_set_show_counter(w, 0);
        text_entry_set_min_len(w, 1);
        const TextLimit limit{8, 0, 1, 5};
        text_entry_open(w, 189, nullptr, g_c.last_unit_text, &limit, 1, 24, unit_entry_fn);
    } else {
        text_entry_set_case_mode(w, 4);
        text_entry_set_min_len(w, 8);
        const TextLimit limit{8, 0, 1, 5};
        text_entry_open(w, 189, nullptr, g_c.last_alias, &limit, 1, 24, alias_entry_fn);
    }
}

// ---- Menus ---------------------------------------------------------------------------------

bool reply_options_allowed(const MessageAlert &a) {
    return (uisvc_head_free_text() != 0 || uisvc_feature_enabled(MSG_FEATURE_STATUS) != 0) &&
           a.own_word == uisvc_head_own_word();
}

void add_resend(ScreenDescriptor *d, const MessageAlert &a) {
    if (a.kind == 3 && a.no_resend == 0) {
        scr_desc_add_item(d, 100, 999);
    }
}

void add_reply_and_call(ScreenDescriptor *d, const MessageAlert &a) {
    const bool group = a.sub_kind == 2 || a.sub_kind == 3;
    if (reply_options_allowed(a)) {
        if (group) {
            scr_desc_add_item(d, 11, 985);
        } else {
            scr_desc_add_item_code(d, 11);
        }
    }
    if (group) {
        scr_desc_add_item(d, 96, 986);
    }
    if (uisvc_head_option_a() != 0) {
        if (a.kind <= 2) {
            scr_desc_add_item_code(d, 10);
        } else if (a.kind == 3 && a.sub_kind == 1) {
            scr_desc_add_item_code(d, 97);
        }
    }
}

u32 confirm_fn(PwWindow *w, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_CREATE:
        scr_dialog_set_mode(w, 3);
        scr_dialog_set_text_id(w, 994, 0);
        scr_dialog_set_left_label(w, 2);
        scr_dialog_set_right_label(w, 15);
        return DLG_ACT_3;
    case DLG_CODE_SOFTKEY2:
        msg_user_request(g_confirm_flag, 2, 0);
        accept_tone();
        *io = 2;
        return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY1:
        accept_tone();
        *io = 1;
        return DLG_ACT_VALID;
    default: return DLG_ACT_HANDLED;
    }
}

// The choices both menus share; false when the option is not one of them.
bool common_choice(PwWindow *menu, MessageAlert *a, u32 option, bool all) {
    switch (option) {
    case 10:
    case 97:
        if (ui_radio_state_idle() == 0) {
            ShowTimedNotice(383);
            error_tone();
        } else {
            scr_request_for_selection(16, option == 10 ? a->from.id : a->to.id, 0, 0);
        }
        return true;
    case 11:
    case 96:
        if (msg_reply_menu(menu, option == 11 ? 7 : 8) == nullptr) {
            error_tone();
        }
        return true;
    case 12:
        if (a->kind <= 3) {
            msg_user_request(a->kind == 3 ? 1 : 0, 1, a->message_id);
        } else if (all) {
            error_tone();
        }
        return true;
    case 100: msg_resend(a); return true;
    default: return false;
    }
}

}  // namespace

// ---- Prefilled texts and openers ---------------------------------------------------------------

void msg_keep_prefill(const char *text, u32 len) {
    if (text == nullptr) {
        return;
    }
    if (len > MSG_COMPOSE_TEXT_MAX) {
        evlog_record(MSG_COMPOSE_EVLOG_PREFILL_CUT, SYS_HERE(), len, 0);
    }
    const u32 n = fit_text(text, len, MSG_COMPOSE_TEXT_MAX);
    std::memcpy(g_c.text, text, n);
    g_c.text[n] = '\0';
    g_c.len = n;
    g_c.prefill = 1;
}

PwWindow *msg_compose_open(u32 mode, u32 value, u32 screen_id, const char *title) {
    char text[MSG_COMPOSE_TEXT_MAX + 1] = {};
    bool view_only = false;
    if (mode == 1) {
        u32 n = 0;
        ui_stored_text_read(text, &n, sizeof text);
    } else if ((mode == 2 || mode == 3) && g_c.prefill != 0) {
        std::memcpy(text, g_c.text, sizeof text);
        view_only = true;
        g_c.prefill = 0;
    }
    g_c.active = 1;
    g_c.new_message = static_cast<u8>(mode == 1 ? 1 : 0);
    PwWindow *w = text_entry_create(nullptr, static_cast<u8>(mode == 0 || mode == 3 ? 1 : 0));
    if (w == nullptr) {
        return nullptr;
    }
    if (UiScreenHead *h = scr_head(w); h != nullptr) {
        h->screen_id = screen_id;
    }
    text_entry_set_value(w, value);
    if (view_only) {
        text_entry_set_view_only(w, 1, 24, 16);
    }
    const TextLimit limit = uisvc_head_text_limit();
    text_entry_open(w, 0, title, text, &limit, 1, 20, compose_fn);
    scr_sel_set_number(w, selection_word());
    return w;
}

PwWindow *msg_compose_prefilled(u32 screen_id, const char *text, u32 len, u32 value,
                                const char *title) {
    msg_keep_prefill(text, len);
    return msg_compose_open(2, value, screen_id, title);
}

u8 msg_compose_position(void) {
    char text[MSG_COMPOSE_TEXT_MAX + 1] = {};
    scr_pos_page_text(text, static_cast<int>(sizeof text));
    msg_keep_prefill(text, static_cast<u32>(std::strlen(text)));
    return msg_compose_open(2, 2, SCREEN_COMPOSE, nullptr) != nullptr ? 1 : 0;
}

namespace {

PwWindow *compose_screen_open(PwWindow *, u32 screen_id, u32, u32) {
    const u32 mode = screen_id == 161 || screen_id == 358 ? 1 : 0;
    const u32 value = screen_id == 358 || screen_id == 359 ? 5 : 2;
    return msg_compose_open(mode, value, screen_id, nullptr);
}

PwWindow *reply_screen_open(PwWindow *parent, u32, u32, u32) {
    if (uisvc_head_free_text() != 0 || uisvc_feature_enabled(MSG_FEATURE_MESSAGING) != 0) {
        return msg_reply_menu(parent, 2);
    }
    return list_open_status(parent, SCREEN_STATUS, 0, scr_owner_word());
}

}  // namespace

void msg_compose_register(void) {
    const ScrHookPair pairs[] = {{160, compose_screen_open}, {161, compose_screen_open},
                                 {358, compose_screen_open}, {359, compose_screen_open},
                                 {155, reply_screen_open},   {156, reply_screen_open}};
    scr_table_set_hooks(pairs, sizeof pairs / sizeof pairs[0]);
}

// ---- Sending -----------------------------------------------------------------------------------

void msg_send_text(u16 owner, u32 target_type, u32 target_id) {
    namespace L = uimsg_1d54;
    u8 m[L::BYTES] = {};
    be16_put(m + L::CHANNEL, owner);
    be32_put(m + L::DEST_TYPE, target_type);
    be32_put(m + L::DEST_NUMBER, target_id);
    be16_put(m + L::TEXT_LENGTH, static_cast<u16>(g_c.len));
    std::memcpy(m + L::TEXT, g_c.text, g_c.len);
    char name[NAME_BYTES + 1] = {};
    unit_name(target_id, name);
    msg_send_outgoing(MSG_SEND_KIND_TEXT, m, name);
}

void msg_send_text_alias(u16 owner, const char *alias) {
    namespace L = uimsg_1d54;
    u8 m[L::BYTES] = {};
    const char *a = alias != nullptr ? alias : "";
    const u32 n = fit_text(a, static_cast<u32>(std::strlen(a)), L::DIGITS_ROOM - 1);
    be16_put(m + L::CHANNEL, owner);
    be32_put(m + L::DEST_TYPE, 3);
    be16_put(m + L::TEXT_LENGTH, static_cast<u16>(g_c.len));
    be16_put(m + L::DIGITS_LENGTH, static_cast<u16>(n));
    std::memcpy(m + L::TEXT, g_c.text, g_c.len);
    std::memcpy(m + L::DIGITS, a, n);
    msg_send_outgoing(MSG_SEND_KIND_TEXT, m, a);
}

void msg_send_outgoing(u32 kind, const u8 *message, const char *name) {
    if (kind == MSG_SEND_KIND_RETRY && message == nullptr && name == nullptr) {
        if (g_s.kind == 0) {
            evlog_record(MSG_COMPOSE_EVLOG_NO_RETRY, SYS_HERE(), kind, 0);
            return;
        }
        send_kept();
        return;
    }
    if ((kind != MSG_SEND_KIND_TEXT && kind != MSG_SEND_KIND_SECOND) || message == nullptr ||
        name == nullptr) {
        evlog_record(MSG_COMPOSE_EVLOG_NO_MESSAGE, SYS_HERE(), kind, 0);
        return;
    }
    g_s = Sending{};
    g_s.kind = kind;
    std::memcpy(g_s.message, message,
                kind == MSG_SEND_KIND_TEXT ? uimsg_1d54::BYTES : MSG_SECOND_FORM_BYTES);
    str_utf8_lcpy(g_s.name, name, sizeof g_s.name);
    g_s.head = ui_current_head();
    if (ui_hs_head_type(g_s.head) == 0) {
        scr_dialog_request_custom(90, sending_fn);
    }
    send_kept();
}

void msg_send_by_mode(u16 owner, u32 value) {
    if (value == 7 || value == 8) {
        msg_reply(value);
        return;
    }
    if (value == 5 || value == 6) {
        evlog_record(value == 5 ? MSG_COMPOSE_EVLOG_MODE_5 : MSG_COMPOSE_EVLOG_MODE_6, SYS_HERE(),
                     value, 0);
        return;
    }
    switch (uisvc_head_send_mode()) {
    case 1: msg_send_text(owner, 1, 0); return;
    case 2: msg_send_text(owner, 2, 0); return;
    case 3:
    case 6:
        if (uisvc_head_has_unit_list() != 0) {
            scr_open_local(scr_active_window(), SCREEN_RECIPIENTS, 0);
        } else {
            recipient_entry();
        }
        return;
    default: return;
    }
}

void msg_resend(const MessageAlert *a) {
    namespace L = uimsg_1d54;
    if (a == nullptr) {
        return;
    }
    u8 m[L::BYTES] = {};
    const u32 n = fit_text(a->text, a->text_len, L::TEXT_ROOM);
    be16_put(m + L::CHANNEL, selection_word());
    be32_put(m + L::DEST_TYPE, a->sub_kind == 1 ? 3 : 1);
    be32_put(m + L::DEST_NUMBER, a->to.id);
    be16_put(m + L::TEXT_LENGTH, static_cast<u16>(n));
    std::memcpy(m + L::TEXT, a->text, n);
    be16_put(m + L::REPLY_WORD, a->reply_group);
    char name[NAME_BYTES + 1] = {};
    if (a->to.alias_valid != 0) {
        str_utf8_lcpy(name, a->to.alias, sizeof name);
    } else if (a->to.id_text_valid != 0) {
        str_utf8_lcpy(name, a->to.id_text, sizeof name);
    } else {
        unit_name(a->to.id, name);
    }
    msg_send_outgoing(MSG_SEND_KIND_TEXT, m, name);
}

MessageAlert *msg_alert_in_view(void) {
    if (MessageAlert *a = alert_of(scr_find_screen_window(MSG_POPUP_SCREEN)); a != nullptr) {
        return a;
    }
    return alert_of(scr_find_screen_window(SCREEN_MENU_ALL));
}

void msg_reply(u32 how) {
    const MessageAlert *a = msg_alert_in_view();
    if (a == nullptr) {
        return;
    }
    if (how == 7) {
        msg_send_text(selection_word(), 3, a->from.id);
    } else {
        msg_send_text(selection_word(), 1, 0);
    }
}

void msg_alert_select(PwWindow *) {
    const MessageAlert *a = msg_alert_in_view();
    if (a == nullptr) {
        error_tone();
        ShowTimedNotice(691);
        return;
    }
    if (a->sub_kind == 2) {
        uimsg_send_1c19(1, 1, selection_word());
    } else {
        scr_request_for_selection(2, a->from.id, 0, 0);
    }
}

// ---- The reply menu ----------------------------------------------------------------------------

namespace {

u32 reply_menu_choice(PwWindow *menu, u32 option) {
    const u32 how = scr_screen_value_of(menu);
    const bool reply = how == 7 || how == 8;
    switch (option) {
    case 50:
        list_open_status(nullptr, reply ? SCREEN_STATUS_REPLY : SCREEN_STATUS, how,
                         scr_owner_word());
        return 0;
    case 51: msg_compose_open(1, how, SCREEN_COMPOSE, nullptr); return 0;
    case 52: msg_compose_open(0, how, SCREEN_COMPOSE, nullptr); return 0;
    case 98: scr_open_local(scr_active_window(), SCREEN_LIST_A, 0); return 0;
    case 99: scr_open_local(scr_active_window(), SCREEN_LIST_B, 0); return 0;
    default:
        error_tone();
        evlog_record(MSG_COMPOSE_EVLOG_REPLY_CHOICE, SYS_HERE(), option, 0);
        return 0;
    }
}

}  // namespace

PwWindow *msg_reply_menu(PwWindow *, u32 how) {
    const bool free_text = uisvc_head_free_text() != 0 && uisvc_key10_available() != 0;
    const bool status = uisvc_feature_enabled(MSG_FEATURE_STATUS) != 0;
    const bool reply = how == 7 || how == 8;
    const bool stored = ui_stored_text_present() != 0;
    if (reply && !free_text) {
        if (status) {
            return list_open_status(nullptr, SCREEN_STATUS_REPLY, how, scr_owner_word());
        }
        if (!stored) {
            return msg_compose_open(0, how, SCREEN_COMPOSE, nullptr);
        }
    }
    ScreenDescriptor d;
    scr_desc_init(&d, SCREEN_REPLY_MENU, 61, reply_menu_choice);
    const bool continue_text =
        g_c.active != 0 || (stored && !(g_c.new_message != 0 && g_c.empty != 0));
    if (continue_text) scr_desc_add_item(&d, 51, 717);
    scr_desc_add_item(&d, 52, 718);
    scr_desc_add_item(&d, 50, 716);
    if (!reply) {
        scr_desc_add_item(&d, 98, 988);
        scr_desc_add_item(&d, 99, 996);
    }
    return scr_desc_show(&d, how);
}

// ---- The message menus -------------------------------------------------------------------------

PwWindow *msg_menu_open(PwWindow *popup) {
    const MessageAlert *a = alert_of(popup);
    if (a == nullptr) {
        return nullptr;
    }
    ScreenDescriptor d;
    scr_desc_init(&d, SCREEN_MENU, 93, msg_menu_choice);
    add_resend(&d, *a);
    add_reply_and_call(&d, *a);
    scr_desc_add_item_code(&d, 12);
    return scr_desc_show(&d, 0);
}

PwWindow *msg_alert_menu_open(MessageAlert *a) {
    if (a == nullptr) {
        return nullptr;
    }
    ScreenDescriptor d;
    scr_desc_init(&d, SCREEN_MENU_ALL, 93, msg_menu_choice_all);
    add_resend(&d, *a);
    scr_desc_add_item_code(&d, 8);
    add_reply_and_call(&d, *a);
    scr_desc_add_item_code(&d, 12);
    scr_desc_add_item_code(&d, 13);
    return scr_desc_show_owning(&d, 0, a);
}

u32 msg_menu_choice(PwWindow *menu, u32 option) {
    MessageAlert *a = msg_alert_in_view();
    if (a == nullptr) {
        evlog_record(MSG_COMPOSE_EVLOG_NO_ALERT, SYS_HERE(), option, 0);
        error_tone();
        scr_notice_refresh(691);
        return 3;
    }
    if (!common_choice(menu, a, option, false)) {
        evlog_record(MSG_COMPOSE_EVLOG_MENU_416, SYS_HERE(), option, 0);
        error_tone();
    }
    return 3;
}

u32 msg_menu_choice_all(PwWindow *menu, u32 option) {
    MessageAlert *a = alert_of(menu);
    if (a == nullptr) {
        evlog_record(MSG_COMPOSE_EVLOG_NO_ALERT, SYS_HERE(), option, 0);
        error_tone();
        scr_notice_refresh(691);
        return 3;
    }
    switch (option) {
    case 8: {
        auto *taken = static_cast<MessageAlert *>(scr_take_owned_buffer(menu));
        alert_show(taken);
        return 3;
    }
    case 13: {
        if (a->kind > 3) {
            error_tone();
            return 3;
        }
        g_confirm_flag = static_cast<u8>(a->kind == 3 ? 1 : 0);
        PwWindow *dialog = scr_dialog_create(menu, SCREEN_CONFIRM, 0, scr_owner_word());
        if (dialog != nullptr) {
            scr_dialog_set_handler_and_show(dialog, confirm_fn);
        }
        return 3;
    }
    default:
        if (!common_choice(menu, a, option, true)) {
            evlog_record(MSG_COMPOSE_EVLOG_MENU_417, SYS_HERE(), option, 0);
            error_tone();
        }
        return 3;
    }
}

// ---- The status request ------------------------------------------------------------------------

void msg_status_request(void) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(MSG_STATUS_REQUEST, UIMSG_HEAD_BYTES, own, 0, own, 0);
    if (m != nullptr) {
        msg_send(TASK_PERS, MSG_STATUS_REQUEST, m);
    }
}

const MsgComposeState &msg_compose_state(void) { return g_c; }
u32 msg_sending_kind(void) { return g_s.kind; }
void msg_compose_reset_for_tests(void) {
    g_c = MsgComposeState{};
    g_s = Sending{};
    g_confirm_flag = 0;
}
