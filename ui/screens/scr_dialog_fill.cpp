// ui/screens/scr_dialog_fill.cpp: the contents and soft key 2 of dialogs opened by screen id, the
// radio prompts (dialog 400), the software-update dialogs and the head-entry prompts 402 to 404.
#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_strings.h"
#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_query.h"
#include "ui/engine/ui_head_identity.h"
#include "ui/engine/ui_address.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_unit.h"
#include "ui/engine/uisvc_home.h"
#include "ui/engine/uisvc_selection.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_text.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 PROMPT_TEXT_MAX = 137;  // dialog 153's prompt text
constexpr u32 UPDATE_POLL_MS = 1500;
constexpr u32 KIND_HOME = 1;
constexpr u32 DIALOG49_MS = 10'000;
constexpr u32 DIALOG144_FLAG = 122;
constexpr u32 DIALOG144_ALERT_ENTRY = 23;

struct UpdateState {
    u8 present;
    u8 show;
    u32 index;
    u32 flag;
    u32 state;
    u32 reason;
    char text[uimsg_1d15::TEXT_ROOM + 1];
};
UpdateState g_update;
Timer *g_update_poll;

void text_of(u32 id, char *out, u32 size) { scr_get_text(static_cast<u16>(id), out, size); }

void set_lines_text(PwWindow *window, u32 a, u32 b) {
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    char second[SCR_DIALOG_TEXT_BYTES] = {};
    text_of(a, text, sizeof text);
    text_of(b, second, sizeof second);
    scr_text_append_line(text, sizeof text, second);
    scr_dialog_set_text(window, text);
}

void fill_153(PwWindow *window, UiDialogRecord *r) {
    scr_dialog_set_mode(window, 1);
    r->close_mode = 1;
    const u8 *p = static_cast<const u8 *>(r->parameter);
    if (p == nullptr) {
        return;
    }
    if (be16_get(p + 12) == 0) {
        r->close_mode = 3;
        scr_dialog_set_right_label(window, 27);
    }
    scr_dialog_set_style(window, 0);
    u32 len = p[16];
    if (len > PROMPT_TEXT_MAX) {
        // The radio side's record is outside input to the screens: the length is cut to what the
        // record holds.
        evlog_record_input(SCR_DIALOG_EVLOG_PROMPT_LEN, CALLER, len, 0);
        len = PROMPT_TEXT_MAX;
    }
    char text[PROMPT_TEXT_MAX + 1] = {};
    std::memcpy(text, p + 17, len);
    text[len] = '\0';
    scr_dialog_set_text(window, text);
}

// Dialog 49: the access question for a slot; soft key 2 only when the slot is not designated.
void fill_49(PwWindow *window, UiDialogRecord *r) {
    const bool designated = ui_slot_is_designated(static_cast<u8>(r->head.node)) != 0;
    scr_dialog_set_left_label(window, 2);
    if (!designated) {
        scr_dialog_set_right_label(window, 14);
    }
    ui_post_event_code5();
    scr_dialog_set_timed(window, 15, DIALOG49_MS);
    scr_dialog_set_title_from_row(window);
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    text_of(274, text, sizeof text);
    if (designated) {
        char more[SCR_DIALOG_TEXT_BYTES] = {};
        text_of(275, more, sizeof more);
        str_utf8_lcat(text, " ", sizeof text);
        str_utf8_lcat(text, more, sizeof text);
    }
    scr_dialog_set_text(window, text);
}

// Dialog 144: two texts of its record (61 bytes each, then a flag byte at 122 that asks for the
// alert background).
void fill_144(PwWindow *window, UiDialogRecord *r) {
    scr_dialog_set_mode(window, 1);
    scr_dialog_set_style(window, 14);
    r->shows_status_bar = 1;
    scr_dialog_set_font(window, 16);
    const u8 *p = static_cast<const u8 *>(r->parameter);
    if (p == nullptr) {
        return;
    }
    if (p[DIALOG144_FLAG] != 0) {
        r->head.background_colour = scr_pen_role(0, uisvc_layout_entry(DIALOG144_ALERT_ENTRY));
    }
    for (u32 i = 0; i < 2; ++i) {
        char line[SCR_DIALOG_LINE_BYTES] = {};
        std::memcpy(line, p + i * SCR_DIALOG_LINE_BYTES, SCR_DIALOG_LINE_BYTES - 1);
        str_utf8_lcpy(r->lines[i], line, SCR_DIALOG_LINE_BYTES);
    }
}

// Dialog 289: the date and time report's three lines, which its request carries as its strings
// (the dialog's parameter is the request's compose field).
void fill_289(PwWindow *window, UiDialogRecord *r) {
    scr_dialog_set_style(window, 0);
    r->close_mode = 3;
    const u8 *compose = static_cast<const u8 *>(r->parameter);
    if (compose == nullptr) {
        return;
    }
    static constexpr u32 kStrings[3] = {dialog_req::S1, dialog_req::S2, dialog_req::S3};
    for (u32 i = 0; i < 3; ++i) {
        char line[SCR_DIALOG_LINE_BYTES] = {};
        std::memcpy(line, compose + (kStrings[i] - dialog_req::COMPOSE), SCR_DIALOG_LINE_BYTES - 1);
        str_utf8_lcpy(r->lines[i], line, SCR_DIALOG_LINE_BYTES);
    }
}

// The text of text_id followed by a space and more (the text alone when more is empty).
void set_text_and(PwWindow *window, u32 text_id, const char *more, u32 style) {
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    text_of(text_id, text, sizeof text);
    if (more != nullptr && more[0] != '\0') {
        str_utf8_lcat(text, " ", sizeof text);
        str_utf8_lcat(text, more, sizeof text);
    }
    scr_dialog_set_style(window, style);
    scr_dialog_set_text(window, text);
}

// Dialog 198: the radio's status by its reason (the dialog's argument), followed by the current
// head's identity texts. The reasons that repeat follow the configured repeat count.
void fill_198(PwWindow *window, UiDialogRecord *r) {
    scr_dialog_set_mode(window, 1);
    const u32 reason = r->head.argument;
    u32 text_id = 311;
    switch (reason) {
    case 2:
    case 20: text_id = 361; break;
    case 7:
    case 8:
    case 21: text_id = 362; break;
    case 5: text_id = 360; break;
    case 6: text_id = 882; break;
    case 11: text_id = 310; break;
    default: break;
    }
    bool first_shown = false;
    if (reason == 2 || reason == 8 || reason == 20 || reason == 21) {
        const u32 count = scr_status_repeat_count();
        if (count == 1) {
            scr_status_display_stop();
            first_shown = true;
        } else {
            scr_status_timer_start();
            if (count == 0) {
                r->close_mode = 3;
            }
        }
    }
    const u8 head = ui_current_head();
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    text_of(text_id, text, sizeof text);
    char id_text[UI_HEAD_ID_TEXT_BYTES] = {};
    if (first_shown) {
        ui_head_id_text_a(head, id_text, sizeof id_text);
        scr_text_append_line(text, sizeof text, id_text);
    }
    id_text[0] = '\0';
    if (ui_head_id_text_b(head, id_text, sizeof id_text, nullptr) != 0) {
        scr_text_append_line(text, sizeof text, id_text);
    }
    scr_dialog_set_text(window, text);
}

// Dialog 211: the head's state lines, or for state 3 text 405 with the head's value.
void fill_211(PwWindow *window) {
    const u8 head = ui_current_head();
    const u32 state = ui_head_mode(head);
    scr_dialog_set_mode(window, 1);
    if (state == 3) {
        // Text 405 is programmed: the restricted number printer takes its one conversion.
        char text[SCR_DIALOG_TEXT_BYTES] = {};
        scr_format_name_or_number("", ui_head_id_value(head), 405, text, sizeof text);
        scr_dialog_set_style(window, 15);
        scr_dialog_set_text(window, text);
        return;
    }
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    char line[SCR_DIALOG_TEXT_BYTES] = {};
    text_of(406, text, sizeof text);
    text_of(state == 2 ? 403 : 402, line, sizeof line);
    scr_text_append_line(text, sizeof text, line);
    text_of(404, line, sizeof line);
    scr_text_append_line(text, sizeof text, line);
    scr_dialog_set_style(window, 15);
    scr_dialog_set_text(window, text);
}

// Dialogs 215 and 221: the confirmation of a selection that waits for it (the head's selection
// state 2); otherwise a refresh and the dialog stays empty.
void fill_confirmation(PwWindow *window, UiDialogRecord *r) {
    if (uisvc_head_selection_state() != 2) {
        ui_post_refresh_once();
        ui_post_event_code6();
        return;
    }
    if (r->head.screen_id == 215 || uisvc_head_plain_confirm() != 0) {
        scr_dialog_set_mode(window, 1);
        scr_dialog_set_style(window, 0);
        scr_channel_request(1);
        text_of(401, r->lines[0], SCR_DIALOG_LINE_BYTES);
    } else {
        scr_dialog_set_mode(window, 2);
        scr_channel_request(4);
        r->alt_layout = 1;
        r->frozen = 1;
        text_of(432, r->lines[0], SCR_DIALOG_LINE_BYTES);
    }
    r->lines[1][0] = '\0';
    r->lines[2][0] = '\0';
    if (scr_selection_changed() != 0) {
        scr_selection_clear();
        text_of(400, r->lines[2], SCR_DIALOG_LINE_BYTES);
    }
    scr_keep_221_set(1);
}

// Dialog 141: the programming reason as a system-error text.
void system_error_text(PwWindow *window, UiDialogRecord *r) {
    static constexpr const char *kCategory[18] = {
        nullptr,        "\nCLONE\n",   "\nCAL\n",     "\nDB\n",   "\nFEATURE\n", "\nUNKNOWN\n",
        "\nDSP\n",     "\nUNKNOWN\n", nullptr,      "\nFPGA\n", "\nPROTOTYPE\n", nullptr,
        "\nTPM\n",     "\nENTITY ID\n", "\nMIC-PRT\n", "\nTASK\n", "\nRAP\n",     "\nSAFE\n"};
    const u32 category = ui_prog_reason_code();
    r->text_id = 94;
    r->keys_locked = 1;
    if (category == 0) {
        scr_dialog_set_text_id(window, 94, 0);
        return;
    }
    if (category == 8) {
        r->text_id = 138;
        if (g_update.present != 0) {
            scr_dialog_set_style(window, 6);
            scr_dialog_set_text(window, g_update.text);
        }
        return;
    }
    if (category == 11) {
        r->text_id = 138;
        scr_dialog_set_text_id(window, 138, 0);
        return;
    }
    char text[73] = {};
    scr_get_text(424, text, sizeof text);
    const char *name = category < 18 && kCategory[category] != nullptr ? kCategory[category]
                                                                      : "\nUNKNOWN\n";
    str_utf8_lcat(text, name, sizeof text);
    const u32 origin = ui_prog_reason_origin();
    if (origin == 0) {
        str_utf8_lcat(text, "TORSO ID ", sizeof text);
    } else if (origin == 1) {
        str_utf8_lcat(text, "CH ID ", sizeof text);
    }
    char digits[4] = {};
    const u32 slot = ui_prog_reason_slot() % 100u;
    digits[0] = static_cast<char>('0' + slot / 10);
    digits[1] = static_cast<char>('0' + slot % 10);
    str_utf8_lcat(text, digits, sizeof text);
    scr_dialog_set_style(window, 0);
    scr_dialog_set_text(window, text);
}

// ---- Position dialogs ----------------------------------------------------------------------

constexpr u32 LABEL_SEND_POSITION = 67;
constexpr u32 HEAD_FLAG_STATUS = 0x4000;

// Dialogs 74 and 75: the radio's own position, under the title bar.
void fill_own_position(PwWindow *window, UiDialogRecord *r) {
    r->close_mode = 2;
    scr_dialog_set_style(window, 13);
    r->shows_title_bar = 1;
    scr_pos_own_view(1);
}

// Soft key 2 of dialog 75 is offered while the current head may ask for a status: its link and
// its activity allow it and the radio is idle.
bool own_position_request_allowed(void) {
    return ui_hs_state_allows() != 0 && ui_hs_activity_allows(ui_current_head()) != 0 &&
           ui_radio_state_busy() == 0;
}

// Dialogs 268, 273 and 276: the unit record's unit and its position block.
void fill_unit_position(PwWindow *window, UiDialogRecord *r, u32 style) {
    scr_pos_reset_unit();
    u8 block[SCR_POS_BLOCK_BYTES] = {};
    ui_unit_take(block);
    scr_pos_take_unit(block);
    if (r->head.screen_id == 268) {
        ui_unit_cmd_14(r->head.argument);
    }
    scr_dialog_set_style(window, style);
    r->close_mode = 2;
}

// Dialogs 272 and 274: a text above the unit record's unit.
void fill_unit_question(PwWindow *window, UiDialogRecord *r, u32 text_id, u32 style) {
    scr_dialog_set_style(window, style);
    r->close_mode = 1;
    scr_dialog_clear_lines(window);
    text_of(text_id, r->lines[0], SCR_DIALOG_LINE_BYTES);
    ui_unit_text(1, r->lines[1], SCR_DIALOG_LINE_BYTES);
}

bool right_label_is(const UiDialogRecord *r, u16 label_id) {
    SoftkeyLabel l{};
    scr_get_softkey_label(label_id, &l);
    return l.text[0] != '\0' &&
           std::strncmp(reinterpret_cast<const char *>(r->head.right_key_label.bytes + 1), l.text,
                        SCR_SOFTKEY_LABEL_BYTES - 1) == 0;
}

void decision_send(u32 decision) {
    alignas(8) u8 b[uimsg_1d14::BYTES] = {};
    const u8 own = board_local_platform();
    uimsg_set_head(b, uimsg_1d14::ID, sizeof b, UIMSG_KIND_STACK, own, 0, own, 0);
    be32_put(b + uimsg_1d14::REQUEST, decision);
    msg_send_copy(TASK_FS_CLIENT, reinterpret_cast<TaskMessage *>(b));
}

void update_poll_run(void *) {
    if (ui_get_mode() != UI_MODE_NORMAL) {
        if (g_update_poll != nullptr && tmr_is_valid(g_update_poll) != 0) {
            tmr_delete(&g_update_poll);
        }
        g_update_poll = nullptr;
        return;
    }
    if (g_update.show != 0) {
        ui_post_refresh_once();
        scr_show_dialog_timed(382, 0, 0, nullptr, nullptr, nullptr);
    }
}
void update_poll_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, update_poll_run); }

}  // namespace

// ---- Contents by screen id ---------------------------------------------------------------------

void scr_dialog_fill(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return;
    }
    switch (r->head.screen_id) {
    case 72: {
        // The configured start-up texts, empty ones skipped.
        std::memset(r->lines, 0, sizeof r->lines);
        static constexpr u32 kFields[3] = {0x2260C, 0x2260D, 0x2262C};
        u32 line = 0;
        for (u32 field : kFields) {
            if (!db_is_open(2) || !db_has_instance(nullptr, field, 0)) {
                continue;
            }
            char text[29] = {};
            db_read_string(nullptr, field, 0, sizeof text, 0, text, false);
            text[28] = '\0';
            if (text[0] != '\0') {
                str_utf8_lcpy(r->lines[line++], text, SCR_DIALOG_LINE_BYTES);
            }
        }
        scr_dialog_set_mode(window, 1);
        scr_dialog_set_style(window, 17);
        break;
    }
    case 71:
        // The question is asked only while the UI services allow it; otherwise it stays empty.
        if (uisvc_dialog71_allowed() != 0) {
            scr_dialog_set_text_id(window, ui_param_radio_kind_not_1() != 0 ? 31 : 30, 4);
        }
        break;
    case 81:
    case 296:
        // The identity item is asked for; its answer (0x1C7D) fills the dialog.
        scr_dialog_set_mode(window, 1);
        uimsg_send_identity_request(r->head.screen_id == 81 ? 4 : 5);
        break;
    case 82: {
        scr_dialog_set_mode(window, 1);
        scr_dialog_set_style(window, 15);
        scr_dialog_set_font(window, 3);
        scr_dialog_set_title_from_row(window);
        char line[SCR_DIALOG_LINE_BYTES] = {};
        ui_data_identity_texts(ui_current_head(), line, nullptr, sizeof line, 1);
        str_utf8_lcpy(r->lines[0], line, SCR_DIALOG_LINE_BYTES);
        break;
    }
    case 84:
        scr_dialog_set_mode(window, 1);
        menu_text_dialog_fill(window);
        break;
    case 145:
        r->request_ref = r->head.argument;
        r->answered = 0;
        r->shows_status_bar = 1;
        scr_dialog_set_text_id(window, 173, 13);
        break;
    case 198: fill_198(window, r); break;
    case 202: {
        char title[33] = {};
        str_printf(title, sizeof title, "%s", ui_call_party_b_text());
        set_text_and(window, 333, title, 2);
        break;
    }
    case 204: {
        scr_dialog_set_mode(window, 1);
        char name[100] = {};
        ui_head_name_text(ui_current_head(), name, sizeof name);
        set_text_and(window, 341, name, 0);
        break;
    }
    case 207: {
        scr_dialog_set_mode(window, 1);
        char number[24] = {};
        std::snprintf(number, sizeof number, "%ld",
                      static_cast<long>(ui_head_id_value(ui_current_head())));
        set_text_and(window, 335, number, 15);
        break;
    }
    case 211: fill_211(window); break;
    case 269: {
        // Only while the head's request alert is active: the requesting unit under text 439.
        const u8 head = ui_current_head();
        if (ui_request_active(head) != 0) {
            scr_dialog_set_style(window, 2);
            text_of(439, r->lines[1], SCR_DIALOG_LINE_BYTES);
            ui_request_unit_text(head, r->lines[2], SCR_DIALOG_LINE_BYTES);
            r->close_mode = 3;
        }
        break;
    }
    case 271: {
        scr_dialog_set_mode(window, 1);
        char unit[SCR_DIALOG_LINE_BYTES] = {};
        ui_request_unit_text(ui_current_head(), unit, sizeof unit);
        set_text_and(window, 443, unit, 13);
        break;
    }
    case 215:
    case 221: fill_confirmation(window, r); break;
    case 78:
        scr_dialog_set_mode(window, 1);
        scr_dialog_set_style(window, 13);
        r->shows_title_bar = 0;
        r->alt_layout = 1;
        r->frozen = 1;
        break;
    case 49: fill_49(window, r); break;
    case 125: scr_dialog_set_text_id(window, 209, 5); break;
    case 126:
        scr_dialog_set_text_id(window, 955, 4);
        r->close_mode = 3;
        break;
    case 141: system_error_text(window, r); break;
    case 142:
        r->text_id = 181;
        scr_dialog_set_text_id(window, 181, 0);
        r->keys_locked = 1;
        break;
    case 143:
        r->text_id = 54;
        scr_dialog_set_text_id(window, 54, 4);
        break;
    case 144: fill_144(window, r); break;
    case SCR_NOTICE: scr_notice_fill(window, 0); break;
    case SCR_NOTICE_REPLACING:
        scr_dialog_set_style(window, 4);
        scr_notice_fill(window, 1);
        r->close_mode = 3;
        break;
    case 151:
        scr_dialog_set_text_id(window, 267, 4);
        r->close_mode = 3;
        break;
    case 153: fill_153(window, r); break;
    case 188: scr_dialog_set_text_id(window, 329, 13); break;
    case 190: scr_dialog_set_text_id(window, 737, 13); break;
    case 191: scr_dialog_set_text_id(window, 330, 13); break;
    case 194: scr_dialog_set_text_id(window, 373, 0); break;
    case 203:
        scr_dialog_set_text_id(window, 332, 5);
        r->close_mode = 1;
        break;
    case 205:
        scr_dialog_set_text_id(window, 331, 5);
        r->close_mode = 1;
        break;
    case 214:
    case 219:
        scr_dialog_set_style(window, 15);
        scr_selection_text(window);
        break;
    case 218: scr_info_dialog_fill(window); break;
    case 220:
        scr_dialog_set_text_id(window, 408, 13);
        scr_request_for_selection(13, 0, 0, 0);
        break;
    case 265:
        scr_dialog_set_text_id(window, 291, 0);
        r->keys_locked = 1;
        break;
    case 266:
        scr_dialog_set_style(window, 13);
        scr_dialog_set_text(window, " ");
        r->keys_locked = 1;
        break;
    case 74: fill_own_position(window, r); break;
    case 75:
        if (own_position_request_allowed()) {
            scr_dialog_set_right_label(window, 24);
        } else {
            scr_dialog_set_right_label(window, 0);
        }
        fill_own_position(window, r);
        break;
    case 268: fill_unit_position(window, r, 13); break;
    case 273:
    case 276: fill_unit_position(window, r, 15); break;
    case 270:
        scr_pos_reset_request();
        scr_dialog_set_style(window, 15);
        r->close_mode = 3;
        break;
    case 272: fill_unit_question(window, r, 455, 14); break;
    case 274: fill_unit_question(window, r, 457, 0); break;
    case 277:
        scr_dialog_set_text_id(window, 473, 13);
        r->close_mode = 3;
        break;
    case 279:
    case 280:
        r->close_mode = 3;
        scr_dialog_set_text_id(window, r->head.screen_id == 279 ? 518 : 519, 0);
        break;
    case 286: scr_dialog_set_text_id(window, 627, 4); break;
    case 289: fill_289(window, r); break;
    case 378: scr_update_status_fill(window); break;
    case 380:
    case 381:
    case 382: scr_update_question_fill(window); break;
    case 398:
        scr_dialog_set_text_id(window, 843, 4);
        r->close_mode = 1;
        break;
    case 399:
        scr_dialog_set_text_id(window, 844, 2);
        r->close_mode = 1;
        break;
    case SCR_DIALOG_PROMPT: scr_prompt_fill(window); break;
    case 402:
    case 403:
    case 404:
    case 149:  // the device-link dialogs
    case 217:  // the radio information screens
    case 212:
    case 237:
    case 241:
    case 243:
    case 409:
    case 242:
    case 421:  // the message menu's confirmation
    case 308:
    case 314:
    case 315:
    case 317:
    case SCR_DIALOG_CUSTOM: break;  // filled by their opener or handler
    default: {
        // A screen id without contents of its own shows the fallback dialog.
        r->head.screen_id = SCR_DIALOG_FALLBACK;
        scr_dialog_set_text_id(window, 209, 5);
        break;
    }
    }
}

void scr_dialog_accept(PwWindow *window, UiDialogRecord *record) {
    if (record == nullptr) {
        return;
    }
    const bool labelled = record->head.right_key_label.bytes[1] != '\0';
    if (record->handler != nullptr) {
        scr_dialog_call_handler(window, DLG_CODE_SOFTKEY2, nullptr, labelled ? 1 : 0);
        return;
    }
    auto feedback = [labelled] { labelled ? ui_post_event_code5() : ui_post_event_code6(); };
    auto close_if_labelled = [labelled, window] {
        if (labelled) {
            scr_window_destroy(window);
        }
    };
    switch (record->head.screen_id) {
    case 71:
        if (uisvc_dialog71_allowed() != 0) {
            uimsg_send_1c64(ui_param_radio_kind_not_1(), 0);
        }
        close_if_labelled();
        feedback();
        return;
    case 84:
        if (labelled) {
            menu_text_edit();
            ui_post_event_code5();
        } else {
            ui_post_event_code6();
        }
        return;
    case 145:
        scr_send_answer(record->request_ref, 1);
        record->answered = 1;
        close_if_labelled();
        return;
    case 198:
        ui_post_refresh_once();
        scr_status_display_stop();
        feedback();
        return;
    case 204:
        if (ui_radio_state_busy() != 0) {
            ShowTimedNotice(383);
        } else {
            scr_request_for_selection(16, ui_head_id_value(ui_current_head()), 0, 0);
        }
        feedback();
        return;
    case 398:
        ui_query_answer();
        close_if_labelled();
        feedback();
        return;
    case 75:
        if (!labelled) {
            ui_post_event_code6();
            return;
        }
        if (right_label_is(record, LABEL_SEND_POSITION)) {
            msg_compose_position() != 0 ? ui_post_event_code5() : ui_post_event_code6();
            return;
        }
        scr_show_dialog_timed(280, 1, 518, nullptr, nullptr, nullptr);
        ui_unit_cmd_1();
        scr_window_destroy(window);
        ui_post_event_code5();
        return;
    case 268:
    case 273: {
        // The unit's answer: the head's shown unit (268) or second unit (273) waits for it.
        const u8 head = ui_current_head();
        const bool waits = record->head.screen_id == 268 ? ui_hs_saved_flag_enabled(head) != 0
                                                         : ui_hs_pending_flag_enabled(head) != 0;
        if (!waits) {
            feedback();
            close_if_labelled();
            return;
        }
        const u8 node = static_cast<u8>(record->head.argument);
        const u8 remember = record->head.screen_id == 268 ? 1 : 0;
        scr_window_destroy(window);
        ui_unit_cmd_0(node, remember);
        feedback();
        return;
    }
    case 272: {
        PwWindow *parent = window->parent;
        const u32 argument = record->head.argument;
        scr_window_destroy(window);
        ui_unit_cmd_14(ui_hs_pending_word(ui_current_head()));
        scr_open_local(parent, 273, argument);
        feedback();
        return;
    }
    case 277: {
        if (ui_hs_current_mask_test(HEAD_FLAG_STATUS) == 0) {
            ui_post_event_code6();
            return;
        }
        PwWindow *parent = window->parent;
        scr_window_destroy(window);
        ui_unit_cmd_5();
        scr_open_local(parent, 279, 0);
        feedback();
        return;
    }
    case 269:
        if (ui_request_active(ui_current_head()) != 0) {
            ui_request_accept(ui_current_head());
        } else {
            ShowTimedNotice(446);
        }
        feedback();
        close_if_labelled();
        return;
    case 49:
        // The access check runs first; granted, nothing further happens: the dialog stays.
        ui_access_check_then(scr_dialog49_granted);
        feedback();
        return;
    case 188:
        uimsg_send_1cbe(1);
        feedback();
        return;
    case 190:
    case 191:
        uimsg_send_1cbe(record->head.screen_id == 190 ? 7 : 2);
        feedback();
        close_if_labelled();
        return;
    case 194:
        uimsg_send_1cbe(0);
        ShowTimedNotice(374);
        feedback();
        close_if_labelled();
        return;
    case 214:
    case 219:
        scr_channel_request(0);
        scr_selection_confirmed();
        scr_selection_text(window);
        scr_request_redraw(window->display, nullptr);
        feedback();
        return;
    case 221:
        scr_channel_request(5);
        ui_post_refresh_once();
        feedback();
        return;
    case 380:
        scr_update_activate();
        feedback();
        return;
    case 381:
        scr_update_rollback();
        feedback();
        return;
    case 382: {
        PwWindow *parent = window->parent;
        const void *parameter = record->parameter;
        scr_window_destroy(window);
        scr_dialog_open(parent, 380, parameter, board_local_platform());
        feedback();
        return;
    }
    case SCR_DIALOG_PROMPT:
        if (labelled) {
            scr_prompt_accept(window);
            scr_window_destroy(window);
        }
        feedback();
        return;
    default:
        feedback();
        if (labelled) {
            scr_window_destroy(window);
        }
        return;
    }
}

// ---- The menu text dialog ----------------------------------------------------------------------

void menu_text_dialog_fill(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return;
    }
    scr_dialog_set_style(window, 15);
    scr_dialog_set_title_from_row(window);
    char text[SCR_DIALOG_LINE_BYTES] = {};
    ui_hs_copy_menu_text(ui_current_head(), text);  // 32 bytes
    scr_dialog_set_text(window, text);
}

void scr_send_answer(u32 request, u8 answer) {
    uimsg_send_answer(static_cast<u16>(request), 0, 0, 0, answer);
}

// ---- Software-update dialogs -------------------------------------------------------------------

void scr_update_status_fill(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return;
    }
    r->close_mode = g_update.flag != 0 ? 1 : 3;
    if (g_update.state == 1) {
        scr_dialog_set_text_id(window, g_update.index != 0 ? 740 : 527, 0);
    } else {
        scr_dialog_set_style(window, 4);
        scr_get_text(g_update.index != 0 ? 741 : 530, r->lines[0], SCR_DIALOG_LINE_BYTES);
        scr_get_text(531, r->lines[1], SCR_DIALOG_LINE_BYTES);
    }
}

void scr_update_question_fill(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr) {
        return;
    }
    const u32 id = r->head.screen_id;
    if (id == 382) {
        set_lines_text(window, 521, 522);
        r->close_mode = 1;
        scr_dialog_set_style(window, 0);
        return;
    }
    scr_dialog_set_mode(window, 1);
    scr_dialog_set_style(window, 15);
    scr_dialog_set_font(window, 1);
    set_lines_text(window, id == 380 ? 523 : 524, 525);
}

void scr_update_message(PwWindow *window, const TaskMessage *m) {
    if (m == nullptr || m->length < uimsg_1d15::TEXT_LENGTH + 1) {
        return;
    }
    g_update.present = 1;
    g_update.index = uimsg_u32(m, uimsg_1d15::KIND);
    g_update.flag = uimsg_u8(m, uimsg_1d15::FORCED);
    g_update.state = uimsg_u32(m, uimsg_1d15::PHASE);
    g_update.reason = uimsg_u32(m, uimsg_1d15::FAILED);
    uimsg_text(m, uimsg_1d15::TEXT, uimsg_1d15::TEXT_ROOM, g_update.text,
               sizeof g_update.text);
    const u32 id = scr_screen_id(window);
    if (id == 141) {
        scr_dialog_set_style(window, 6);
        scr_dialog_set_text(window, g_update.text);
        UiDialogRecord *r = scr_dialog_of(window);
        if (r != nullptr) {
            r->keys_locked = 1;
        }
    } else if ((id == 380 || id == 381) && g_update.state == 2) {
        ShowTimedNotice(g_update.reason == 3 ? 743 : 691);
        ui_post_event_code6();
    }
}

void scr_update_activate(void) { decision_send(0); }
void scr_update_rollback(void) { decision_send(1); }

void scr_update_poll_start(void) {
    if (g_update_poll == nullptr || tmr_is_valid(g_update_poll) == 0) {
        g_update_poll = tmr_create_callback(update_poll_expired);
    }
    tmr_start(g_update_poll, UPDATE_POLL_MS);
}

// ---- Radio prompts -----------------------------------------------------------------------------

namespace {

u8 *prompt_of(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    return r != nullptr && r->head.screen_id == SCR_DIALOG_PROMPT
               ? static_cast<u8 *>(const_cast<void *>(r->parameter))
               : nullptr;
}

bool same_prompt(const u8 *record, const TaskMessage *m) {
    return record[prompt_rec::KIND] == uimsg_u8(m, prompt_rec::KIND) &&
           record[prompt_rec::SUB] == uimsg_u8(m, prompt_rec::SUB) &&
           be32_get(record + prompt_rec::ID) == uimsg_u32(m, prompt_rec::ID);
}

void prompt_open(void *payload) {
    auto *copy = static_cast<u8 *>(mem_alloc(prompt_rec::BYTES));
    std::memcpy(copy, payload, prompt_rec::BYTES);
    uisvc_backlight_wake(1);
    PwWindow *w = scr_dialog_open(scr_active_window(), SCR_DIALOG_PROMPT, copy,
                                  board_local_platform());
    if (w == nullptr) {
        scr_prompt_answer(copy, PROMPT_CLOSED);
        mem_free(copy);
        return;
    }
    if (copy[prompt_rec::ALERT] != 0) {
        if (be32_get(copy + prompt_rec::TYPE) != 0) {
            ui_post_event_code5();
        } else {
            ui_post_event_start(195);
        }
    }
}

}  // namespace

void scr_prompt_answer(u8 *record, u32 answer) {
    alignas(8) u8 b[20] = {};
    uimsg_set_head(b, SCR_MSG_PROMPT_ANSWER, sizeof b, UIMSG_KIND_STACK, 0, 0, 0, 0);
    b[8] = record[prompt_rec::KIND];
    b[9] = record[prompt_rec::SUB];
    b[10] = board_local_platform();
    b[11] = 0;
    be32_put(b + 12, be32_get(record + prompt_rec::ID));
    be32_put(b + 16, answer);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(b));
}

// The query reply, 24 bytes: the query's kind, sub and own node in the head's address bytes, the
// query's id at 12, its word at 16 and the answer at 20.
static void prompt_reply(const TaskMessage *m, u32 answer) {
    alignas(8) u8 b[24] = {};
    uimsg_set_head(b, SCR_MSG_PROMPT_REPLY, sizeof b, UIMSG_KIND_STACK, 0, 0, 0, 0);
    b[8] = uimsg_u8(m, 8);
    b[9] = uimsg_u8(m, 9);
    b[10] = board_local_platform();
    be32_put(b + 12, uimsg_u32(m, 12));
    be32_put(b + 16, m->length >= 20 ? uimsg_u32(m, 16) : 0);
    be32_put(b + 20, answer);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(b));
}

// The radio prompts give the head prompt check no rule of its own: no prompt is for a head, so
// 0x1CE6 kind 14 opens no screen 221.
u8 scr_prompt_head_check(const TaskMessage *) { return 0; }

void scr_prompt_message(PwWindow *window, const TaskMessage *m) {
    if (m == nullptr || m->length < prompt_rec::BYTES) {
        return;
    }
    const u32 type = uimsg_u32(m, prompt_rec::TYPE);
    if (type > 5) {
        evlog_record_input(SCR_PROMPT_EVLOG_TYPE, CALLER, type, uimsg_u32(m, prompt_rec::ID));
        return;
    }
    PwWindow *active = scr_active_window();
    if (window == nullptr) {
        window = active;
    }
    u8 *shown = prompt_of(active);
    if (shown != nullptr) {
        if (same_prompt(shown, m)) {
            evlog_record_input(SCR_PROMPT_EVLOG_DUPLICATE, CALLER, uimsg_u32(m, prompt_rec::ID),
                               uimsg_u8(m, prompt_rec::KIND));
        }
        return;
    }
    if (scr_screen_id(active) != SCR_SCREEN_HOME) {
        return;
    }
    u8 record[prompt_rec::BYTES];
    std::memcpy(record, m, sizeof record);
    const bool busy = ui_radio_state_busy() != 0 || scr_focused_kind() != KIND_HOME;
    if (busy && record[prompt_rec::URGENT] == 0) {
        scr_prompt_answer(record, PROMPT_NOT_SHOWN);
        return;
    }
    ui_post_refresh_once();
    void *payload = msg_alloc_call(TASK_UIMMI_ENGINE, prompt_open, prompt_rec::BYTES);
    std::memcpy(payload, record, prompt_rec::BYTES);
    msg_post(TASK_UIMMI_ENGINE);
    scr_prompt_answer(record, PROMPT_SHOWN);
}

u8 scr_prompt_query(PwWindow *, const TaskMessage *m) {
    if (m == nullptr || m->length < 16) {
        return 0;
    }
    PwWindow *active = scr_active_window();
    if (scr_screen_id(active) == SCR_SCREEN_HOME) {
        prompt_reply(m, 2);
        return 1;
    }
    u8 *shown = prompt_of(active);
    if (shown != nullptr && same_prompt(shown, m)) {
        if (m->length >= 20 && uimsg_u32(m, 16) != 0) {
            prompt_reply(m, 1);
            return 0;
        }
        scr_window_destroy(active);
        prompt_reply(m, 0);
        return 1;
    }
    return 0;
}

void scr_prompt_fill(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    u8 *p = prompt_of(window);
    if (r == nullptr || p == nullptr) {
        return;
    }
    r->close_mode = p[prompt_rec::PERSISTENT] != 0 ? 3 : 1;
    static constexpr u32 kStyleByType[6] = {5, 4, 0, 2, 6, 15};
    const u32 type = be32_get(p + prompt_rec::TYPE);
    scr_dialog_set_style(window, kStyleByType[type <= 5 ? type : 0]);
    char text[SCR_DIALOG_TEXT_BYTES] = {};
    char part[prompt_rec::TEXT_ROOM + 1] = {};
    if (type == 5) {
        std::memcpy(part, p + prompt_rec::TITLE, prompt_rec::TITLE_ROOM);
        part[prompt_rec::TITLE_ROOM] = '\0';
        str_utf8_lcpy(text, part, sizeof text);
        str_utf8_lcat(text, "\n", sizeof text);
    }
    std::memcpy(part, p + prompt_rec::TEXT, prompt_rec::TEXT_ROOM);
    part[prompt_rec::TEXT_ROOM] = '\0';
    str_utf8_lcat(text, part, sizeof text);
    char label[prompt_rec::LABEL_ROOM] = {};
    std::memcpy(label, p + prompt_rec::LABEL1, prompt_rec::LABEL_ROOM - 1);
    scr_dialog_set_left_text(window, label);
    std::memcpy(label, p + prompt_rec::LABEL2, prompt_rec::LABEL_ROOM - 1);
    scr_dialog_set_right_text(window, label);
    scr_dialog_set_text(window, text);
}

void scr_prompt_cancel(PwWindow *window) {
    u8 *p = prompt_of(window);
    if (p != nullptr && p[prompt_rec::KIND] != prompt_rec::KIND_ANSWERED) {
        scr_prompt_answer(p, PROMPT_SOFTKEY1);
        p[prompt_rec::KIND] = prompt_rec::KIND_ANSWERED;
    }
}

void scr_prompt_accept(PwWindow *window) {
    u8 *p = prompt_of(window);
    if (p != nullptr && p[prompt_rec::KIND] != prompt_rec::KIND_ANSWERED) {
        scr_prompt_answer(p, PROMPT_SOFTKEY2);
        p[prompt_rec::KIND] = prompt_rec::KIND_ANSWERED;
    }
}

void scr_prompt_destroy(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    u8 *p = prompt_of(window);
    if (p == nullptr) {
        return;
    }
    if (p[prompt_rec::KIND] != prompt_rec::KIND_ANSWERED) {
        scr_prompt_answer(p, PROMPT_CLOSED);
    }
    mem_free(p);
    r->parameter = nullptr;
}

// The screen at the top belonging to node 12 (no head) would be a screen opened for a head that
// is not there: a head's message can bring it about, so it is recorded, not fatal.
void scr_dialog49_granted(void) {
    const UiScreenHead *h = scr_head(scr_active_window());
    if (h != nullptr && h->node == 12) {
        evlog_record_input(SCR_DIALOG_EVLOG_ACCESS_OWNER, __builtin_return_address(0), h->node,
                           h->screen_id);
    }
}
