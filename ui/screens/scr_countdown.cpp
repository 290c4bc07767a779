// ui/screens/scr_countdown.cpp
#include "ui/screens/scr_countdown.h"

#include "ui/engine/ui_countdown.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_util.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_requests.h"

namespace {

constexpr MessageId REFRESH_REQUEST = 0x805A;
constexpr u32 OWNER = 3;
constexpr u32 CLOSE_MODE_STAYS = 3;
constexpr u32 TEXT_STYLE = 4;
constexpr u32 NOTICE_STOPPED = 442;

struct KindLook {
    u32 kind;
    u16 left_label;
    u32 text_id;
};
constexpr KindLook kLooks[] = {{3, 4, 307}, {4, 0, 573}, {5, 2, 1009}};

KindLook look_of(u32 kind) {
    for (const KindLook &l : kLooks) {
        if (l.kind == kind) {
            return l;
        }
    }
    return {kind, 0, 0};
}

// While the radio counts down kind 5, a refresh request is kept for the dialog's close.
s32 countdown_hook(PwEvent *event) {
    if (event->type != PW_EV_MESSAGE || event->message == nullptr ||
        event->message->head.id != REFRESH_REQUEST || ui_countdown_kind_get() != 5) {
        return 0;
    }
    UiDialogRecord *r = scr_dialog_of(event->window);
    if (r != nullptr) {
        r->refresh_on_close = 1;
    }
    return 1;
}

u32 countdown_handler(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1: {
        *io = 0xFF;
        const u32 kind = ui_countdown_kind_get();
        if (kind == 4) {
            return DLG_ACT_INVALID;
        }
        if (kind != 5) {
            return DLG_ACT_VALID;
        }
        // Kind 5 is stopped on the radio side; the dialog goes once it is active again.
        if (UiDialogRecord *r = scr_dialog_of(window); r != nullptr) {
            r->close_when_active = 1;
        }
        *io = 0;
        if (ui_param_radio_kind_not_1() != 0) {
            ShowTimedNotice(NOTICE_STOPPED);
        }
        scr_send_request_1d81(5, 1);
        return DLG_ACT_3;
    }
    case DLG_CODE_SOFTKEY2:
    case DLG_CODE_KEY15:
    case DLG_CODE_KEY16: return DLG_ACT_INVALID;
    case DLG_CODE_OK: *io = 0xFF; return DLG_ACT_VALID;
    case DLG_CODE_INACTIVITY: *io = 0; return DLG_ACT_3;
    case DLG_CODE_DESTROY: uisvc_backlight_release(); return DLG_ACT_3;
    case DLG_CODE_PAINT: {
        UiDialogRecord *r = scr_dialog_of(window);
        if (r != nullptr && r->content != nullptr) {
            scr_dialog_set_framed(r->content);
        }
        return DLG_ACT_3;
    }
    default: return DLG_ACT_HANDLED;
    }
}

}  // namespace

void scr_countdown_dialog_open(u32 kind) {
    PwWindow *active = scr_active_window();
    if (active == nullptr) {
        return;  // the screens are not up
    }
    PwWindow *w = scr_dialog_create_with(active, SCR_COUNTDOWN_SCREEN, nullptr, OWNER);
    UiDialogRecord *r = scr_dialog_of(w);
    if (r == nullptr) {
        return;
    }
    const KindLook look = look_of(kind);
    if (look.left_label != 0) {
        scr_dialog_set_left_label(w, look.left_label);
    }
    scr_dialog_set_mode(w, CLOSE_MODE_STAYS);
    scr_dialog_set_text_id(w, look.text_id, TEXT_STYLE);
    r->pre_hook = countdown_hook;
    r->handler = countdown_handler;
    if (scr_dialog_show(w) != 0) {
        scr_focus_window(w);
    }
    uisvc_backlight_hold();
}

void scr_countdown_dialog_close(void) {
    PwWindow *w = scr_find_screen_window(SCR_COUNTDOWN_SCREEN);
    if (w != nullptr) {
        scr_dialog_close_if_active(w);
    }
}

void scr_countdown_dialog_redraw(void) {
    PwWindow *active = scr_active_window();
    const UiScreenHead *r = scr_record(active);
    if (r == nullptr) {
        return;
    }
    if (r->screen_id == SCR_COUNTDOWN_SCREEN) {
        pw_window_redraw(active);
    } else if (r->screen_id == 1) {
        ui_refresh_tick();
    }
}
