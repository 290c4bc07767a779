// ui/screens/scr_setting_dialogs.cpp
#include "ui/screens/scr_setting_dialogs.h"

#include <cstring>

#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "ui/engine/ui_call_status.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/uimsg_dialogs.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/ui_call_title.h"
#include "ui/screens/level_bar.h"
#include "ui/screens/scr_creators.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"
#include "ui/screens/scr_settings.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u32 CLOSE_MODE_STAYS = 3;
constexpr u32 STYLE_TEXT = 13;
constexpr u16 LABEL_BACK = 2;
constexpr u32 UI_EVENT_DONE = 80;
constexpr u32 UI_EVENT_FAILED = 81;

// ---- Request dialog 199 and its results ------------------------------------------------------

using ResultOpen = void (*)(u32 reason);

struct RequestDialogState {
    u32 reason;
    ResultOpen deferred_open;
    u8 result_shown;
};

RequestDialogState *request_state(PwWindow *window) {
    return static_cast<RequestDialogState *>(scr_owned_buffer(window));
}

struct ReasonText {
    u32 reason;
    u16 text_id;
    u8 named;     // a named request shows text 968 with the name
    u8 second;    // 0 none, 1 the call title, 2 the call title or text 358 by bit 5
};
constexpr ReasonText kReasons[] = {
    {2, 350, 1, 2}, {20, 350, 1, 2}, {8, 352, 1, 2}, {21, 352, 1, 2}, {3, 353, 0, 1},
    {4, 356, 0, 1}, {5, 349, 0, 1},  {6, 348, 0, 1}, {7, 351, 0, 1},  {9, 354, 0, 1},
    {10, 355, 0, 1}, {19, 630, 0, 0},
};
constexpr ReasonText kOtherReason = {0, 357, 0, 0};

ReasonText reason_text(u32 reason) {
    for (const ReasonText &t : kReasons) {
        if (t.reason == reason) {
            return t;
        }
    }
    return kOtherReason;
}

const TaskMessage *message_of(const PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<const TaskMessage *>(event->message);
}

void run_result(PwWindow *window, ResultOpen open) {
    RequestDialogState *s = request_state(window);
    if (s == nullptr) {
        open(0);
        return;
    }
    if (scr_active_window() == window) {
        s->result_shown = 1;
        open(s->reason);
    } else {
        s->deferred_open = open;
    }
}

s32 request_hook(PwEvent *event) {
    const TaskMessage *m = message_of(event);
    if (m == nullptr) {
        return 0;
    }
    PwWindow *window = event->window;
    switch (m->id) {
    case uimsg_1c1d::ID: {
        uisvc_backlight_wake(1);
        const RequestDialogState *s = request_state(window);
        if (uimsg_u8(m, uimsg_1c1d::SUCCESS) != 0) {
            if (s != nullptr && s->reason == 4) {
                ui_post_refresh_once();
                return 1;
            }
            UiPostEvent(1, UI_EVENT_DONE, 0);
            scr_leave_menus(0);
            scr_reposition_commit();
            run_result(window, scr_request_done_open);
        } else {
            UiPostEvent(1, UI_EVENT_FAILED, 0);
            run_result(window, scr_request_failed_open);
        }
        return 1;
    }
    case uimsg_1c0f::ID: {
        const u32 kind = uimsg_u32(m, uimsg_1c0f::KIND);
        return (kind == 7 || kind == 1) && uimsg_u32(m, uimsg_1c0f::CODE) == 28 ? 1 : 0;
    }
    case uimsg_1c13::ID:
        if (uimsg_u32(m, uimsg_1c13_request::STATE) == uimsg_1c13_request::STATE_REQUEST) {
            scr_dialog_close_if_active(window);
        }
        return 0;
    case 0x1C48: return uimsg_u32(m, 20) == 2 ? 1 : 0;
    case 0x8022: scr_leave_menus(1); return 0;
    default: return 0;
    }
}

u32 request_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 0; scr_leave_menus(1); return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2: *io = 0; return DLG_ACT_INVALID;
    case DLG_CODE_OK: scr_leave_menus(0); return DLG_ACT_3;
    case DLG_CODE_INACTIVITY: *io = 0; return DLG_ACT_3;
    case DLG_CODE_FOCUS: {
        RequestDialogState *s = request_state(window);
        if (s == nullptr) {
            return DLG_ACT_HANDLED;
        }
        if (s->deferred_open != nullptr) {
            const ResultOpen open = s->deferred_open;
            s->deferred_open = nullptr;
            s->result_shown = 1;
            open(s->reason);
        } else if (s->result_shown != 0) {
            ui_post_refresh_once();
        }
        return DLG_ACT_HANDLED;
    }
    default: return DLG_ACT_HANDLED;
    }
}

u32 done_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 0; return DLG_ACT_INVALID;
    case DLG_CODE_SOFTKEY2: scr_status_display_stop(); *io = 0xFF; return DLG_ACT_VALID;
    case DLG_CODE_INACTIVITY: *io = 0; return DLG_ACT_3;
    case DLG_CODE_TIMER: *io = 0xFF; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

u32 failed_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 0xFF; scr_leave_menus(0); return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2:
        // Try again: the request of kind 3 with code 1.
        scr_req_1c49_short(0xFFFF, 0, 1, 3);
        *io = 0;
        return DLG_ACT_VALID;
    case DLG_CODE_OK: scr_leave_menus(0); return DLG_ACT_3;
    case DLG_CODE_INACTIVITY: *io = 0; return DLG_ACT_3;
    case DLG_CODE_TIMER: scr_leave_menus(0); *io = 0xFF; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

PwWindow *result_dialog(u32 screen_id) {
    PwWindow *w = scr_dialog_create_with(scr_active_window(), screen_id, nullptr, scr_owner_word());
    if (w == nullptr) {
        return nullptr;
    }
    scr_dialog_set_idle_on_8022(w);
    scr_dialog_set_refresh_on_status(w);
    return w;
}

void show_focused(PwWindow *w, UiDialogHandler handler) {
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return;
    }
    r->handler = handler;
    if (scr_dialog_show(w) != 0) {
        scr_focus_window(w);
    }
}

// ---- Value dialog 42 --------------------------------------------------------------------------

constexpr u16 TITLE_VALUE = 81;
constexpr u16 LABEL_SEND = 28;
constexpr u32 TEXT_NO_VALUE = 179;
constexpr u32 TEXT_LOW_END = 409;
constexpr u32 TEXT_HIGH_END = 410;
constexpr u32 BAR_STYLE_SLIDER = 2;

ScrValueState g_value;

s32 value_hook(PwEvent *event) {
    const TaskMessage *m = message_of(event);
    if (m == nullptr || m->id != uimsg_1cd2::ID || uimsg_u32(m, uimsg_1cd2::WHICH) != 0) {
        return 0;
    }
    if (uimsg_u8(m, uimsg_1cd2::VALID) != 0) {
        g_value.valid = 1;
        g_value.current = g_value.reported = uimsg_u16(m, uimsg_1cd2::CURRENT);
        g_value.minimum = uimsg_u16(m, uimsg_1cd2::MINIMUM);
        g_value.maximum = uimsg_u16(m, uimsg_1cd2::MAXIMUM);
        g_value.step = uimsg_u16(m, uimsg_1cd2::STEP);
        pw_window_redraw(event->window);
    } else {
        ShowTimedNotice(TEXT_NO_VALUE);
        scr_window_destroy(event->window);
    }
    return 0;
}

u32 value_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: uimsg_send_1cd1(1, g_value.reported); *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2: uimsg_send_1cd1(1, g_value.current); *io = 1; return DLG_ACT_VALID;
    case DLG_CODE_KEY15:
    case DLG_CODE_REPEAT15: return scr_value_step(&g_value, 1) != 0 ? DLG_ACT_VALID : DLG_ACT_INVALID;
    case DLG_CODE_KEY16:
    case DLG_CODE_REPEAT16: return scr_value_step(&g_value, 0) != 0 ? DLG_ACT_VALID : DLG_ACT_INVALID;
    case DLG_CODE_PAINT: {
        UiDialogRecord *r = scr_dialog_of(window);
        if (r == nullptr) {
            return DLG_ACT_3;
        }
        r->left_arrow = g_value.current < g_value.maximum ? 1 : 0;
        r->right_arrow = g_value.minimum < g_value.current ? 1 : 0;
        LevelBarRecord *bar = level_bar_record(r->content);
        if (g_value.valid != 0 && bar != nullptr) {
            char caption[LEVEL_BAR_CAPTION_BYTES] = {};
            scr_get_title_text(TITLE_VALUE, caption, sizeof caption);
            level_bar_set(bar, caption, TEXT_LOW_END, TEXT_HIGH_END, g_value.current,
                          g_value.maximum, g_value.minimum, BAR_STYLE_SLIDER);
        }
        return DLG_ACT_3;
    }
    default: return DLG_ACT_HANDLED;
    }
}

// ---- Head-control dialog 40 -------------------------------------------------------------------

constexpr u16 LABEL_HEAD_CONTROL = 21;
constexpr u32 TEXT_HEAD_CONTROL = 175;

u32 head_control_handler(PwWindow *window, u32 code, u8 *io) {
    const UiScreenHead *h = scr_record(window);
    const u8 node = h != nullptr ? static_cast<u8>(h->node) : 0;
    switch (code) {
    case DLG_CODE_SOFTKEY1: ui_head_control_3(node); return DLG_ACT_VALID;
    case DLG_CODE_SOFTKEY2:
        if (ui_head_control_2(scr_owner_word(), node) != 0) {
            return DLG_ACT_VALID;
        }
        *io = 0;
        return DLG_ACT_INVALID;
    case DLG_CODE_OK: ui_head_control_3(node); return DLG_ACT_HANDLED;
    case DLG_CODE_KEY15:
    case DLG_CODE_REPEAT15: ui_head_control_0(scr_owner_word(), node); return DLG_ACT_3;
    case DLG_CODE_KEY16:
    case DLG_CODE_REPEAT16: ui_head_control_1(scr_owner_word(), node); return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

// ---- Progress dialog 379 ----------------------------------------------------------------------

constexpr u32 STYLE_ANIMATED = 6;
constexpr u16 LABEL_OK = 4;
constexpr u32 TEXT_PROGRESS = 1042;

PwWindow *g_progress;

u32 progress_handler(PwWindow *, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: *io = 1; g_progress = nullptr; return DLG_ACT_VALID;
    case DLG_CODE_DESTROY: g_progress = nullptr; return DLG_ACT_HANDLED;
    default: return DLG_ACT_HANDLED;
    }
}

// ---- Custom notices ---------------------------------------------------------------------------

constexpr u32 NOTICE_MS = 2100;
constexpr u16 KEY_OK = 13;

u32 notice_text_handler(PwWindow *window, u32 code, u8 *io, u8 refresh) {
    switch (code) {
    case DLG_CODE_CREATE: {
        if (ui_key_lock_blocks(KEY_OK, 0) == 0) {
            scr_dialog_set_left_label(window, LABEL_OK);
        }
        UiDialogRecord *r = scr_dialog_of(window);
        if (r == nullptr || r->parameter == nullptr) {
            return DLG_ACT_3;
        }
        // The request's bytes from its compose flag on (scr_dialogs.h, dialog_req).
        const u8 *b = static_cast<const u8 *>(r->parameter) - dialog_req::COMPOSE;
        const u32 text_id = be32_get(b + dialog_req::TEXT_ID);
        auto text = [b](u32 at) { return reinterpret_cast<const char *>(b + at); };
        if (b[dialog_req::FORMAT] != 0) {
            scr_dialog_set_format(window, text_id, text(dialog_req::S1), text(dialog_req::S2),
                                  text(dialog_req::S3));
        } else {
            scr_dialog_set_text_id(window, text_id, r->style);
        }
        return DLG_ACT_3;
    }
    case DLG_CODE_SOFTKEY1: *io = refresh != 0 ? 0xFF : 1; return DLG_ACT_VALID;
    case DLG_CODE_TIMER: *io = refresh != 0 ? 0xFF : 1; return DLG_ACT_3;
    default: return DLG_ACT_HANDLED;
    }
}

}  // namespace

// ---- Request dialog ---------------------------------------------------------------------------

void scr_request_dialog_open(const TaskMessage *message) {
    namespace L = uimsg_1c13_request;
    if (message == nullptr || uimsg_u32(message, L::STATE) != L::STATE_REQUEST ||
        (uimsg_u32(message, L::FLAGS) & L::FLAG_NO_DIALOG) != 0) {
        return;
    }
    PwWindow *active = scr_active_window();
    if (active == nullptr) {
        return;
    }
    const u32 reason = uimsg_u32(message, L::REASON);
    const ReasonText t = reason_text(reason);
    char name[L::NAME_BYTES + 1] = {};
    uimsg_copy_out(message, L::NAME, name, L::NAME_BYTES);
    char second[SCR_DIALOG_LINE_BYTES] = {};
    if (t.second == 2 && (uimsg_u16(message, L::FLAGS2) & L::FLAG2_SECOND_LINE) != 0) {
        scr_get_text(358, second, sizeof second);
    } else if (t.second != 0) {
        ui_call_title_text(second, sizeof second);
    }
    auto *state = static_cast<RequestDialogState *>(mem_alloc(sizeof(RequestDialogState)));
    if (state == nullptr) {
        return;
    }
    *state = {reason, nullptr, 0};
    PwWindow *w = scr_dialog_create_with(active, SCR_REQUEST_SCREEN, nullptr, scr_owner_word());
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        mem_free(state);
        return;
    }
    scr_dialog_set_mode(w, CLOSE_MODE_STAYS);
    scr_dialog_set_left_label(w, LABEL_BACK);
    if (t.named != 0 && name[0] != '\0') {
        scr_dialog_set_format(w, 968, name, second, nullptr);
    } else {
        scr_dialog_set_text_id_with(w, t.text_id, second, nullptr, STYLE_TEXT);
    }
    r->pre_hook = request_hook;
    scr_set_owned_buffer(w, state);
    r->refresh_on_status = 1;
    show_focused(w, request_handler);
}

void scr_request_done_open(u32 reason) {
    PwWindow *w = result_dialog(SCR_REQUEST_DONE_SCREEN);
    if (w == nullptr) {
        return;
    }
    u32 text = 977;
    if (reason == 2 || reason == 5 || reason == 8) {
        text = 874;
    } else if (reason == 9) {
        text = 979;
    } else if (reason == 10) {
        text = 980;
    }
    scr_dialog_set_timed(w, 2, SCR_DIALOG_DEFAULT_MS);
    scr_dialog_set_right_label(w, 27);
    scr_dialog_set_text_id(w, text, 2);
    show_focused(w, done_handler);
}

void scr_request_failed_open(u32 reason) {
    PwWindow *w = result_dialog(SCR_REQUEST_FAILED_SCREEN);
    if (w == nullptr) {
        return;
    }
    const u32 text = reason == 2 || reason == 5 || reason == 8 ? 334 : 978;
    scr_dialog_set_timed(w, 5, 10'000);
    scr_dialog_set_text_id(w, text, 5);
    scr_dialog_set_left_label(w, LABEL_BACK);
    scr_dialog_set_right_label(w, 45);
    show_focused(w, failed_handler);
}

// ---- Value dialog -----------------------------------------------------------------------------

PwWindow *scr_value_dialog_open(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner) {
    ui_post_event_code5();
    PwWindow *w = scr_dialog_create_with(parent, screen_id, nullptr, owner);
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    r->head.argument = parameter;
    scr_set_title_by_title_id(w, TITLE_VALUE);
    scr_dialog_set_left_label(w, LABEL_BACK);
    scr_dialog_set_right_label(w, LABEL_SEND);
    r->pre_hook = value_hook;
    uimsg_send_1cd1(0, 0);
    g_value = {};
    scr_dialog_set_mode(w, 0);
    scr_dialog_set_style(w, STYLE_TEXT);
    r->alt_layout = 1;
    r->frozen = 1;
    r->handler = value_handler;
    return scr_dialog_show(w) != 0 ? w : nullptr;
}

ScrValueState scr_value_state(void) { return g_value; }

u8 scr_value_step(ScrValueState *state, u8 up) {
    if (up != 0) {
        if (state->current >= state->maximum) {
            return 0;
        }
        const u32 room = static_cast<u32>(state->maximum - state->current);
        state->current = room < state->step ? state->maximum
                                             : static_cast<u16>(state->current + state->step);
        return 1;
    }
    if (state->current <= state->minimum) {
        return 0;
    }
    const u32 room = static_cast<u32>(state->current - state->minimum);
    state->current = room < state->step ? state->minimum
                                         : static_cast<u16>(state->current - state->step);
    return 1;
}

// ---- Head-control dialog ----------------------------------------------------------------------

PwWindow *scr_head_control_dialog_open(PwWindow *parent, u32 screen_id, u32 parameter, u32 owner) {
    PwWindow *w = scr_dialog_create_with(parent, screen_id, nullptr, owner);
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return nullptr;
    }
    r->head.argument = parameter;
    scr_dialog_set_mode(w, CLOSE_MODE_STAYS);
    r->left_arrow = r->right_arrow = 1;
    scr_dialog_set_left_label(w, LABEL_BACK);
    scr_dialog_set_right_label(w, LABEL_HEAD_CONTROL);
    scr_dialog_set_text_id(w, TEXT_HEAD_CONTROL, r->style);
    r->handler = head_control_handler;
    return scr_dialog_show(w) != 0 ? w : nullptr;
}

// ---- Progress dialog --------------------------------------------------------------------------

void scr_progress_dialog_message(const TaskMessage *message) {
    if (message == nullptr) {
        return;
    }
    if (uimsg_u32(message, uimsg_1d90::CLOSE) == 1) {
        if (g_progress != nullptr) {
            PwWindow *w = g_progress;
            g_progress = nullptr;
            scr_dialog_close_if_active(w);
        }
        return;
    }
    PwWindow *active = scr_active_window();
    if (active == nullptr) {
        return;
    }
    PwWindow *w = scr_dialog_create_with(active, SCR_PROGRESS_SCREEN, nullptr, scr_owner_word());
    if (w == nullptr) {
        return;
    }
    scr_dialog_set_style(w, STYLE_ANIMATED);
    scr_dialog_set_left_label(w, LABEL_OK);
    scr_dialog_set_text_id(w, TEXT_PROGRESS, STYLE_ANIMATED);
    g_progress = w;
    show_focused(w, progress_handler);
}

void scr_dialog_148_close(void) {
    PwWindow *w = scr_find_screen_window(148);
    if (w != nullptr) {
        scr_dialog_close_if_active(w);
    }
}

// ---- Custom notices ---------------------------------------------------------------------------

u32 scr_notice_style2_handler(PwWindow *window, u32 code, u8 *io) {
    if (code == DLG_CODE_CREATE) {
        scr_dialog_set_timed(window, 2, NOTICE_MS);
    }
    return notice_text_handler(window, code, io, 0);
}

u32 scr_notice_style4_handler(PwWindow *window, u32 code, u8 *io) {
    if (code == DLG_CODE_CREATE) {
        scr_dialog_set_timed(window, 4, NOTICE_MS);
    }
    return notice_text_handler(window, code, io, 0);
}
