// ui/screens/scr_dialog_event.cpp: the event procedure of every dialog window.
#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "BaseLibrary/text_codec.h"
#include "ui/screens/scr_text.h"
#include "ui/screens/scr_title_bar.h"
#include "runtime/task.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_layout.h"
#include "ui/engine/ui_query.h"
#include "ui/engine/ui_unit.h"
#include "ui/screens/scr_bars.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/home/home_compose.h"

#define CALLER __builtin_return_address(0)

namespace {

constexpr u32 KEY_SOFT1 = 13;
constexpr u32 KEY_SOFT2 = 14;
constexpr u32 KEY_UP = 15;
constexpr u32 KEY_DOWN = 16;
constexpr u32 KEY_OK = 23;
constexpr u32 KEY_LEVEL_UP = 28;
constexpr u32 KEY_LEVEL_DOWN = 29;
constexpr u32 NOTICE_KEEP_TEXT = 287;
constexpr u32 NOTICE_PENDING_TEXT = 625;
constexpr u32 USER_CLOSE = 1;
constexpr u32 KIND_HOME = 1;

struct PendingNotice {
    u8 count;
    u32 text_id;
};
PendingNotice g_pending;

template <size_t N>
bool listed(u32 id, const u16 (&ids)[N]) {
    for (u16 v : ids) {
        if (v == id) {
            return true;
        }
    }
    return false;
}

constexpr u16 kKeepOnInactivity[] = {239, 198, 204, 202, 203, 205, 211, 218, 213,
                                     214, 215, 207, 188, 191, 194, 219, 220, 221,
                                     302, 75,  74,  273, 276, 268, 270, 423};
constexpr u16 kStayOnTimer[] = {198, 204, 202, 203, 213, 214, 188, 191,
                                194, 219, 220, 221, 223, 261, 271, 71};
constexpr u16 kIdleOn8022[] = {198, 204, 202, 203, 205, 211, 218, 213, 214,
                               215, 207, 188, 191, 194, 219, 220, 223, 261};
constexpr u16 kRefreshOn1CAB[] = {198, 204, 202, 203, 205, 211, 218, 213, 214, 215,
                                  217, 207, 188, 191, 194, 219, 220, 221, 223, 261};
constexpr u16 kRefreshOnClose8022[] = {285, 284, 250, 251, 252, 336, 543, 542, 544};
constexpr u16 kUserEventKeeps[] = {141, 142, 265, 267};
constexpr u16 kRefreshAndPass[] = {198, 204, 202, 203, 205, 207, 188, 191, 194, 219, 220, 221};
constexpr u16 kPositionDialogs[] = {75, 268, 270, 273, 276};
// Internal message 0x803A (one byte: 0 the own position view ended, 1 no position to show).
constexpr MessageId SCR_MSG_OWN_POSITION_END = 0x803A;

bool soft1_labelled(const UiDialogRecord *r) { return r->head.left_key_label.bytes[1] != '\0'; }
bool soft2_labelled(const UiDialogRecord *r) { return r->head.right_key_label.bytes[1] != '\0'; }

// A notice 146 of text 545, 71 or 299 over the home screen lets the scroll keys through while the
// home screen shows one of its displays 6 to 8.
bool notice_passes_scroll(PwWindow *window, const UiDialogRecord *r, u32 code) {
    if (r->head.screen_id != SCR_NOTICE || (code != KEY_UP && code != KEY_DOWN)) {
        return false;
    }
    if (r->text_id != 545 && r->text_id != 71 && r->text_id != 299) {
        return false;
    }
    const u32 state = home_state_get();
    return scr_screen_kind_of(window->parent) == KIND_HOME && state >= 6 && state <= 8;
}

void redraw(PwWindow *window) {
    UiDialogRecord *r = scr_dialog_of(window);
    if (r != nullptr) {
        r->head.repaint_pending = 1;
        if (r->content != nullptr) {
            UiScreenHead *ch = scr_head(r->content);
            if (ch != nullptr) {
                ch->repaint_pending = 1;
            }
        }
    }
    scr_request_redraw(window->display, nullptr);
}

void close_dialog(PwWindow *window, UiDialogRecord *r) {
    if (r->on_close != nullptr) {
        PwWindow *w = r->on_close(window);
        scr_window_destroy(w != nullptr ? w : window);
    } else {
        scr_window_destroy(window);
    }
}

s32 keys(PwEvent *e, UiDialogRecord *r) {
    PwWindow *window = e->window;
    const u32 code = key_word_code(e->value);
    e->value = code;
    if (r->keys_locked != 0) {
        return 1;
    }
    const u32 id = r->head.screen_id;
    if (notice_passes_scroll(window, r, code)) {
        return 0;
    }
    if (code < 13 || code > 25 || code == 24) {
        ui_post_event_code6();
        return 1;
    }
    if ((code >= 17 && code <= 22) || code == 25) {
        return 0;
    }
    switch (code) {
    case KEY_SOFT1: {
        if (r->handler != nullptr) {
            scr_dialog_call_handler(window, DLG_CODE_SOFTKEY1, nullptr, soft1_labelled(r) ? 1 : 0);
            return 1;
        }
        const bool labelled = soft1_labelled(r);
        bool closes = true;
        bool feedback = true;
        switch (id) {
        case 75:
            // The own position's view ends; the engine hears of it.
            scr_pos_own_view(0);
            msg_send_byte(TASK_UIMMI_ENGINE, SCR_MSG_OWN_POSITION_END, 0);
            break;
        case SCR_NOTICE:
        case SCR_NOTICE_REPLACING:
            scr_notice_dismiss(r, window);
            closes = false;
            break;
        case 202:
        case 203:
            scr_leave_menus(0);
            ui_post_refresh_once();
            closes = false;
            break;
        case 220:
            scr_leave_menus(1);
            closes = false;
            break;
        case 145:
            scr_send_answer(r->request_ref, 2);
            r->answered = 1;
            feedback = false;
            break;
        case 204:
            ui_post_refresh_once();
            scr_request_for_selection(14, 0, 0, 0);
            closes = false;
            break;
        case 221:
            ui_post_refresh_once();
            scr_keep_221_set(0);
            break;
        case 261: scr_status_bar_show(); break;
        case 398: ui_query_clear(); break;
        case 286: {
            PwWindow *w288 = scr_find_screen_window(288);
            scr_window_destroy(w288 != nullptr ? w288 : window->parent);
            closes = false;
            break;
        }
        case 268: ui_post_refresh_once(); break;
        case SCR_DIALOG_PROMPT:
            if (labelled) {
                scr_prompt_cancel(window);
            }
            break;
        default: break;
        }
        if (closes && labelled) {
            close_dialog(window, r);
        }
        if (feedback) {
            labelled ? ui_post_event_code5() : ui_post_event_code6();
        }
        return 1;
    }
    case KEY_SOFT2: scr_dialog_accept(window, r); return 1;
    case KEY_UP:
    case KEY_DOWN:
        if (r->handler != nullptr) {
            u32 action = 0;
            const u8 handled = scr_dialog_call_handler(
                window, code == KEY_UP ? DLG_CODE_KEY15 : DLG_CODE_KEY16, &action, 0);
            if (action == DLG_ACT_HANDLED) {
                ui_post_event_code6();
            } else if (action != DLG_ACT_CLOSED) {
                redraw(window);
                scr_dialog_start_timer(r);
            }
            return handled;
        }
        if (id == 214 || id == 219) {
            scr_channel_step_start(code == KEY_UP ? 1 : 0);
            return 1;
        }
        if (id == 218) {
            scr_info_list_fill(window, code == KEY_UP ? -1 : 1, 0) != 0 ? ui_post_event_code5()
                                                                        : ui_post_event_code6();
            redraw(window);
            return 1;
        }
        if (listed(id, kPositionDialogs)) {
            code == KEY_UP ? scr_pos_prev_page(window) : scr_pos_next_page(window);
            return 1;
        }
        ui_post_event_code6();
        return 1;
    case KEY_OK:
        if (r->handler != nullptr) {
            if (r->ok_is_softkey2 != 0) {
                return scr_dialog_call_handler(window, DLG_CODE_SOFTKEY2, nullptr,
                                               soft2_labelled(r) ? 1 : 0);
            }
            return scr_dialog_call_handler(window, DLG_CODE_OK, nullptr,
                                           r->close_mode == 2 ? 0 : 0xFF);
        }
        if (id == 204) {
            scr_dialog_accept(window, r);
            return 1;
        }
        if (id == SCR_NOTICE) {
            const u32 t = r->text_id;
            if (t == 10 || t == 25 || t == 178 || t == 381) {
                scr_notice_dismiss(r, window);
                return 1;
            }
            if (t == 20 || t == 131 || t == 337 || t == 383) {
                scr_notice_dismiss(r, window);
                return 0;
            }
        }
        if (id == SCR_NOTICE_REPLACING) {
            return 1;
        }
        if (id == 205 || id == 220) {
            scr_leave_menus(0);
        }
        if (r->close_mode != 2) {
            ui_post_refresh_once();
        }
        return 1;
    default: return 1;
    }
}

s32 focus_in(PwWindow *window, UiDialogRecord *r) {
    if (r->close_when_active != 0) {
        u8 b[16] = {};
        auto *m = reinterpret_cast<TaskMessage *>(b);
        m->length = sizeof b;
        m->id = SCR_MSG_CLOSE_NOTICE;
        uimsg_put32(b + 8, r->head.screen_id);
        b[12] = 1;
        msg_send_copy(TASK_UIMMI_ENGINE, m);
    }
    if (r->shows_status_bar != 0) {
        scr_title_bar_hide();
        scr_status_bar_show();
    } else if (r->shows_title_bar != 0) {
        scr_switch_to_title_bar();
    } else {
        scr_hide_top_bars();
    }
    if (ui_emerg_active() == 0 && r->has_softkeys != 0) {
        scr_softkey_bar_show();
    } else {
        scr_softkey_bar_hide();
    }
    scr_dialog_start_timer(r);
    if (r->handler == nullptr && r->head.screen_id == 84) {
        menu_text_dialog_fill(window);
    }
    if (r->handler != nullptr) {
        u8 io = 0;
        r->handler(window, DLG_CODE_FOCUS, &io);
        if (io == 0xFF) {
            ui_post_refresh_once();
        } else if (io == 1) {
            u8 b[16] = {};
            auto *m = reinterpret_cast<TaskMessage *>(b);
            m->length = sizeof b;
            m->id = SCR_MSG_CLOSE_NOTICE;
            uimsg_put32(b + 8, r->head.screen_id);
            b[12] = 1;
            msg_send_copy(TASK_UIMMI_ENGINE, m);
        } else if (io != 0) {
            // Our own handler's answer: recorded and taken as "go on".
            evlog_record(SCR_DIALOG_EVLOG_FOCUS_IO, CALLER, io, r->head.screen_id);
        }
    }
    return 1;
}

s32 destroyed(PwWindow *window, UiDialogRecord *r) {
    s32 result = 1;
    if (r->handler != nullptr) {
        result = scr_dialog_call_handler(window, DLG_CODE_DESTROY, nullptr,
                                         r->refresh_on_close != 0 ? 0xFF : 0);
    } else {
        if (r->head.screen_id != SCR_NOTICE && r->refresh_on_close != 0) {
            ui_post_refresh_once();
        }
        switch (r->head.screen_id) {
        case 268:
        case 273:
        case 276: ui_unit_cmd_8(); break;  // the unit's position is no longer shown
        case 75: {
            scr_pos_own_view(0);
            u8 node = 0;
            (void)ui_current_head_node(&node);
            ui_lamp_off(UI_ALERT_178_LAMP, node);
            break;
        }
        case 72: msg_send_byte(TASK_UIMMI_ENGINE, 0x8027, 0); break;
        case 289: uimsg_send_1d18(1); break;
        case 378: msg_send_byte(TASK_UIMMI_ENGINE, 0x8028, 0); break;
        case SCR_DIALOG_PROMPT: scr_prompt_destroy(window); break;
        case 145:
            if (r->answered == 0) {
                scr_send_answer(r->request_ref, 2);
            }
            break;
        default: break;
        }
        if (g_pending.count != 0) {
            g_pending.count = 0;
            ShowTimedNotice(g_pending.text_id);
        } else if (r->head.screen_id == SCR_NOTICE) {
            if (const u32 text = scr_pending_notice_take(); text != 0) {
                ShowTimedNotice(text);  // the screens' queued notices, one after the other
            }
        }
    }
    if (r->head.screen_id == 198) {
        scr_status_timer_stop();
    }
    scr_window_free(window);
    return result;
}

s32 timer_expired(PwWindow *window, UiDialogRecord *r) {
    u8 io = r->close_mode == 1 ? 1 : 0;
    u32 decision = 0;
    if (r->handler != nullptr) {
        const u32 action = r->handler(window, DLG_CODE_TIMER, &io);
        if (action == DLG_ACT_REDRAW_RESTART || action == DLG_ACT_RESTART) {
            if (action == DLG_ACT_REDRAW_RESTART) {
                redraw(window);
            }
            scr_dialog_start_timer(r);
            return 1;
        }
        decision = io == 0xFF ? 3 : io != 0 ? 2 : 0;
    } else {
        const u32 id = r->head.screen_id;
        if (id == 203) {
            scr_leave_menus(0);
        }
        if (id == SCR_NOTICE) {
            scr_notice_dismiss(r, window);
            return 1;
        }
        if (id == 84 && scr_window_has_focus(window) == 0) {
            io = 0;
        }
        if (id == 220) {
            io = 0;
        }
        if (id == 204) {
            scr_request_for_selection(14, 0, 0, 0);
        }
        decision = scr_dialog_keep_on_timer(id) != 0 ? 3 : io != 0 ? 2 : 0;
        if (id == 218) {
            // The information is asked for again and shown from its start.
            scr_info_list_fill(window, 0, 1);
            uisvc_info_request(28);
            decision = 1;
        }
    }
    switch (decision) {
    case 1:
        redraw(window);
        scr_dialog_start_timer(r);
        break;
    case 3: ui_post_refresh_once(); break;
    case 2: scr_close_levels(window, 1); break;
    default: break;
    }
    return 1;
}

s32 new_request(PwWindow *window, UiDialogRecord *r, const TaskMessage *m) {
    if (m->length < dialog_req::BYTES) {
        return 1;
    }
    const u8 *b = reinterpret_cast<const u8 *>(m);
    const u32 text_id = be32_get(b + dialog_req::TEXT_ID);
    const u32 screen_id = be32_get(b + dialog_req::SCREEN);
    const TaskMessage *request = m;
    alignas(8) u8 copy[dialog_req::BYTES];
    if (scr_dialog_text_filter(text_id) == 0) {
        if (b[dialog_req::REFRESH] == 0 && be32_get(b + dialog_req::HANDLER) == 0) {
            return 1;
        }
        std::memcpy(copy, b, sizeof copy);
        be32_put(copy + dialog_req::DURATION, 100);
        request = reinterpret_cast<const TaskMessage *>(copy);
    }
    u8 io = r->close_mode == 1 ? 1 : 0;
    u8 replace = 0;
    if (r->handler != nullptr) {
        r->pending_message = request;
        r->handler(window, DLG_CODE_REQUEST, &io);
        r->pending_message = nullptr;
        if (io == 0xFF) {
            return 1;
        }
        if (io > 1) {
            evlog_record(SCR_DIALOG_EVLOG_REQUEST_IO, CALLER, io, r->head.screen_id);
            io = 1;
        }
        replace = io;
    } else {
        const u32 id = r->head.screen_id;
        replace = id == 80 || (id != 84 && r->close_mode == 1 && r->text_id != NOTICE_KEEP_TEXT)
                      ? 1
                      : 0;
    }
    if (screen_id == SCR_NOTICE && text_id == NOTICE_PENDING_TEXT &&
        r->head.screen_id == SCR_NOTICE && g_pending.count == 0) {
        g_pending = {1, text_id};
        return 1;
    }
    scr_dialog_from_request(request, window, replace);
    return 1;
}

// The leading decimal number of a text (blanks first, then an optional sign); 0 without digits.
// Nine digits at most are taken, so the number fits.
long decimal_of(const char *text) {
    u32 i = 0;
    while (text[i] == ' ') {
        ++i;
    }
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') {
        ++i;
    }
    long value = 0;
    for (u32 n = 0; n < 9 && text[i] >= '0' && text[i] <= '9'; ++n, ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// 0x1C7D, the identity reply: dialog 81 shows item 4 as a number, dialog 296 item 5 after text
// 547, when the reply comes from the dialog's head.
s32 identity_reply(PwWindow *window, UiDialogRecord *r, const TaskMessage *m) {
    const u32 id = r->head.screen_id;
    u8 handled = 0;
    if (m->length >= 18 && uimsg_src_node(m) == r->head.node) {
        const u32 item = uimsg_u32(m, 12);
        u32 length = uimsg_u8(m, 17);
        const u32 room = m->length > 18 ? m->length - 18u : 0u;
        length = length > 31 ? 31 : length;
        length = length > room ? room : length;
        char text[32] = {};
        std::memcpy(text, reinterpret_cast<const u8 *>(m) + 18, length);
        if (id == 81 && item == 4) {
            char number[24] = {};
            std::snprintf(number, sizeof number, "%ld", decimal_of(text));
            scr_dialog_set_title_from_row(window);
            scr_dialog_set_style(window, 15);
            scr_dialog_set_text(window, number);
            handled = 1;
        } else if (id == 296 && item == 5) {
            char shown[SCR_DIALOG_TEXT_BYTES] = {};
            scr_get_text(547, shown, sizeof shown);
            str_utf8_lcat(shown, text, sizeof shown);
            scr_dialog_set_style(window, 15);
            scr_dialog_set_text(window, shown);
            handled = 1;
        }
    }
    redraw(window);
    return handled;
}

s32 message(PwEvent *e, UiDialogRecord *r) {
    PwWindow *window = e->window;
    const auto *m = reinterpret_cast<const TaskMessage *>(e->message);
    if (m == nullptr) {
        return 0;
    }
    const u32 id = r->head.screen_id;
    switch (m->id) {
    case 0x8004: {
        const u32 key = scr_last_key_code();
        if (notice_passes_scroll(window, r, key)) {
            return 0;
        }
        if ((key == KEY_UP || key == KEY_DOWN) && r->handler != nullptr) {
            u32 action = 0;
            const u8 handled = scr_dialog_call_handler(
                window, key == KEY_UP ? DLG_CODE_REPEAT15 : DLG_CODE_REPEAT16, &action, 0);
            if (action != DLG_ACT_HANDLED && action != DLG_ACT_CLOSED) {
                redraw(window);
                scr_dialog_start_timer(r);
            }
            return handled;
        }
        if ((key == KEY_LEVEL_UP || key == KEY_LEVEL_DOWN) && id == 78) {
            scr_dialog_start_timer(r);
            scr_level_step(key == KEY_LEVEL_UP ? 1 : 0);
            redraw(window);
        }
        return 1;
    }
    case 0x8005:
        if (scr_window_has_focus(window) == 0) {
            return 0;
        }
        if (r->handler != nullptr) {
            u8 io = 0xFF;
            r->handler(window, DLG_CODE_INACTIVITY, &io);
            return io == 0 ? 1 : 0;
        }
        return listed(id, kKeepOnInactivity) ? 1 : 0;
    case SCR_MSG_DIALOG_TIMER: return timer_expired(window, r);
    case 0x800E:
        if (id == 80) scr_window_destroy(window);
        return 1;
    case 0x8014:
        if (id == 289) scr_window_destroy(window);
        return 1;
    case 0x801C:
        scr_open_local(window, 137, 0);
        return 1;
    case 0x802F:
        // The position display's own dialogs take the converted position; every other dialog
        // clears the position display's wait.
        if (listed(id, kPositionDialogs)) {
            scr_pos_take_converted(m);
            redraw(window);
        } else {
            scr_pos_clear_pending();
        }
        return 1;
    case 0x1C75:
        // The radio's own position: dialog 74 gives way to dialog 75, which shows it.
        if (id == 74) {
            PwWindow *parent = window->parent;
            scr_window_destroy(window);
            scr_open_local(parent, 75, 0);
            msg_send_byte(TASK_UIMMI_ENGINE, 0x8039, 0);
            ui_post_event_code5();
            scr_pos_take_own(m);
            return 1;
        }
        if (id == 75) {
            scr_pos_take_own(m);
            redraw(window);
            return 1;
        }
        return 0;
    case 0x1CFB:
        // A head request's position: the unit's position (1), or none (2: notice 146, text 445).
        if (id == 270 && m->length >= 16) {
            const u32 value = uimsg_u32(m, 12);
            if (value == 1) {
                scr_pos_take_request(m);
                redraw(window);
            } else if (value == 2) {
                scr_window_destroy(window);
                scr_show_dialog_timed(146, 0, 445, nullptr, nullptr, nullptr);
            }
        }
        return 1;
    case 0x1C1D:
        if (id != 220 || m->length < 13) {
            return 0;
        }
        if (uimsg_u8(m, 12) != 0) {
            ui_post_refresh_once();
        } else {
            ui_post_event_code6();
            scr_open_local(window, 203, 0);
        }
        return 0;
    case 0x1C13:
        if (!listed(id, kRefreshAndPass)) {
            return 0;
        }
        ui_post_refresh_once();
        scr_forward_to_active(m);
        return 1;
    case 0x1C29:
        // The radio's own answer to the request dialog 145 shows: value 3 (with the byte set) or
        // value 2 with the byte set mark it answered; value 3 with the byte set closes it.
        if (id == 145 && m->length >= 17) {
            const u32 value = uimsg_u32(m, 12);
            const u8 byte = uimsg_u8(m, 16);
            if ((value == 2 && byte != 0) || value == 3) {
                r->answered = 1;
            }
            if (value == 3 && byte != 0) {
                scr_window_destroy(window);
            }
        }
        return 0;
    case 0x1C7D: return identity_reply(window, r, m);
    case 0x1C86:
        if (id == 221 && m->length >= 17 && uimsg_u8(m, 16) != 0 && uimsg_u32(m, 12) == 3) {
            ui_post_refresh_once();
            return 1;
        }
        return 0;
    case 0x1C6B:
        if (id == 141) {
            scr_dialog_fill(window);
            redraw(window);
        }
        return 1;
    case 0x1CE6: {
        if (m->length < 16) {
            return 0;
        }
        const u32 value = uimsg_u32(m, 12);
        if (value == 13) {
            // The radio reports the head's new selection: the step's number and lines follow it.
            scr_selection_note();
            if (id == 214 || id == 219) {
                scr_selection_text(window);
            }
            redraw(window);
            return 1;
        }
        if (value == 28 && id == 218) {
            // The radio's information: the list starts again from its first page.
            scr_info_record_take(m);
            scr_info_list_fill(window, 0, 1);
            redraw(window);
            return 1;
        }
        return value == 0 || value == 3 || value == 9 ? 1 : 0;
    }
    case 0x1CFE:
        // The unit record's position (value 2) for the position dialogs.
        if (m->length < 16 || uimsg_u32(m, 12) != 2) {
            return 0;
        }
        if (listed(id, kPositionDialogs)) {
            u8 block[SCR_POS_BLOCK_BYTES] = {};
            ui_unit_take(block);
            scr_pos_take_unit(block);
            scr_timeout_stop();
            redraw(window);
        }
        return 1;
    case 0x1CE9:
        if (id == 214 || id == 219) {
            scr_selection_text(window);
            redraw(window);
            return 1;
        }
        return 0;
    case SCR_MSG_DIALOG_ICON:
        scr_dialog_icon_step();
        redraw(window);
        return 1;
    case 0x8022:
        if (r->idle_on_8022 != 0 || listed(id, kIdleOn8022)) {
            scr_leave_menus(1);
        }
        if (id == SCR_NOTICE && listed(r->text_id, kRefreshOnClose8022)) {
            r->refresh_on_close = 1;
            return 1;
        }
        return id == 378 || id == 72 ? 1 : 0;
    case SCR_MSG_CLOSE_NOTICE:
        if (m->length >= 13 && uimsg_u32(m, 8) == id) {
            scr_dialog_close_if_active(window);
            return uimsg_u8(m, 12);
        }
        return 0;
    case SCR_MSG_DIALOG_REQUEST: return new_request(window, r, m);
    case 0x8026: redraw(window); return 0;
    case 0x803C:
    case 0x1C04:
        if (id == 151) scr_window_destroy(window);
        return 1;
    case 0x8053: return 1;
    case 0x8039:
    case 0x803A: {
        // Event 178, silent when the message's byte is 1, and the current head's key lamp of
        // feature 30, on or off.
        const u8 silent = m->length >= 9 && uimsg_u8(m, 8) == 1 ? 1 : 0;
        u8 node = 0;
        (void)ui_current_head_node(&node);
        if (m->id == 0x8039) {
            ui_alert_178_on(node, silent == 0 ? 1 : 0);
        } else {
            ui_alert_178_off(node, silent == 0 ? 1 : 0);
        }
        return 1;
    }
    case 0x805A:
        if (id == SCR_NOTICE && r->text_id == 576) {
            r->refresh_on_close = 1;
            for (PwWindow *c = window->first_child; c != nullptr;) {
                PwWindow *next = c->next_sibling;
                if (c != r->content) {
                    scr_window_destroy(c);
                }
                c = next;
            }
            return 1;
        }
        return 0;
    case 0x805B:
        if (id == SCR_NOTICE && (r->text_id == 545 || r->text_id == 546 || r->text_id == 71)) {
            scr_window_destroy(window);
        }
        return 0;
    case 0x1C42: scr_window_destroy(window); return 0;
    case 0x1CA2:
        if (id == 289 && m->length >= 16 && uimsg_u32(m, 12) == 3) scr_window_destroy(window);
        return 1;
    case 0x1CAB:
        if (r->refresh_on_status != 0 || listed(id, kRefreshOn1CAB)) {
            ui_post_refresh_once();
        }
        return 0;
    case 0x1D12:  // the volume service has taken the level
        if (id == 78) {
            scr_dialog_start_timer(r);
            redraw(window);
        }
        return 1;
    case 0x1D15:
        scr_update_message(window, m);
        redraw(window);
        return 1;
    case SCR_MSG_PROMPT: scr_prompt_message(window, m); return 0;
    case SCR_MSG_PROMPT_QUERY: return scr_prompt_query(window, m);
    case 0x1D8D: redraw(window); return 1;
    default: return 0;
    }
}

}  // namespace

u8 scr_notice_pending_count(void) { return g_pending.count; }

u8 scr_dialog_keep_on_timer(u32 screen_id) { return listed(screen_id, kStayOnTimer) ? 1 : 0; }

u8 scr_dialog_call_handler(PwWindow *window, u32 code, u32 *action_out, u8 io_in) {
    u8 io = io_in;
    if (action_out != nullptr) {
        *action_out = 0;
    }
    UiDialogRecord *r = scr_dialog_of(window);
    if (r == nullptr || r->handler == nullptr) {
        evlog_record(SCR_DIALOG_EVLOG_NO_HANDLER, CALLER, r != nullptr ? r->head.screen_id : 0,
                     code);
        return 0;
    }
    u32 action = r->handler(window, code, &io);
    const u8 handled = action != DLG_ACT_NOT_HANDLED ? 1 : 0;
    if (action == DLG_ACT_VALID) {
        ui_post_event_code5();
    } else if (action == DLG_ACT_INVALID) {
        ui_post_event_code6();
    }
    if (io == 0xFF) {
        ui_post_refresh_once();
        action = DLG_ACT_CLOSED;
    } else if (code != DLG_CODE_DESTROY && io != 0 && scr_close_levels(window, io) != 0) {
        action = DLG_ACT_CLOSED;
    }
    if (action_out != nullptr) {
        *action_out = action;
    }
    return handled;
}

void scr_notice_dismiss(UiDialogRecord *record, PwWindow *window) {
    if (record == nullptr) {
        return;
    }
    if (record->on_close != nullptr) {
        PwWindow *w = record->on_close(window);
        scr_window_destroy(w != nullptr ? w : window);
        return;
    }
    if (record->refresh_on_close != 0) {
        ui_post_refresh_once();
        return;
    }
    struct Pair {
        u16 text, parent;
    };
    static constexpr Pair kRefreshPairs[] = {{292, 184}, {293, 184}, {792, 184}, {793, 184},
                                             {471, 22},  {472, 22},  {295, 188}, {294, 185},
                                             {384, 194}, {376, 194}, {423, 194}, {476, 199},
                                             {476, 220}};
    const u32 parent = scr_screen_id(window->parent);
    for (const Pair &p : kRefreshPairs) {
        if (p.text == record->text_id && p.parent == parent) {
            ui_post_refresh_once();
            return;
        }
    }
    static constexpr u16 kRefreshTexts[] = {1, 2, 77, 179, 282, 284, 285, 286, 304, 691};
    if (listed(record->text_id, kRefreshTexts)) {
        ui_post_refresh_once();
        return;
    }
    if (record->text_id == NOTICE_KEEP_TEXT) {
        return;
    }
    scr_window_destroy(window);
}

s32 scr_dialog_event(PwEvent *event) {
    if (event == nullptr) {
        return 0;
    }
    UiDialogRecord *r = scr_dialog_of(event->window);
    if (r == nullptr) {
        if (event->type == PW_EV_UNLINKED) {
            scr_window_free(event->window);
        }
        return 1;
    }
    if (r->pre_hook != nullptr && r->pre_hook(event) != 0) {
        return 1;
    }
    switch (event->type) {
    case PW_EV_KEY: return keys(event, r);
    case PW_EV_KEY_RELEASE: return 0;
    case PW_EV_USER:
        if (event->value == USER_CLOSE && !listed(r->head.screen_id, kUserEventKeeps)) {
            pw_window_destroy(event->window);
        }
        return 1;
    case PW_EV_FOCUS_IN: return focus_in(event->window, r);
    case PW_EV_FOCUS_OUT: scr_dialog_stop_timer(); return 1;
    case PW_EV_UNLINKED: return destroyed(event->window, r);
    case PW_EV_MESSAGE: return message(event, r);
    case PW_EV_DESTROY: {
        // The closing dialog takes the colours of the layout's closing entries.
        r->head.background_colour = scr_pen_role(0, uisvc_layout_entry(17));
        r->head.foreground_colour = scr_pen_role(1, uisvc_layout_entry(18));
        return 1;
    }
    default: return 1;
    }
}
