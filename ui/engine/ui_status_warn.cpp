// ui/engine/ui_status_warn.cpp
#include "ui/engine/ui_status_warn.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/scr_setting_dialogs.h"
#include "ui/screens/scr_softkey_bar.h"
#include "ui/screens/status_ind.h"

namespace {

constexpr u32 ACTIVITY_WARNING_EVENT = 58;
constexpr u32 ACTIVITY_ALERT_EVENT = 60;
constexpr u32 ACTIVITY_WARNING_DIALOG = 148;
constexpr u32 ACTIVITY_WARNING_TEXT = 56;
constexpr u32 ACTIVITY_WARNING_2_NOTICE = 675;
constexpr u32 ACTIVITY_NOTICE = 889;
constexpr u32 ACTIVITY_WARNING_REPEAT_MS = 2000;
constexpr u32 ACTIVITY_WARNING_DIALOG_MS = 10'000;

Timer *g_warning_timer;
Timer *g_repeat_timer;
u8 g_event57_pending;
constexpr u32 EVENT56_REPEAT_MS = 3000;

// In the timer's context: the warning is given again in the engine task.
void warning_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_activity_warning_1(); });
}

}  // namespace

void ui_activity_alerts_start(u32) {
    if (ui_hs_any_free_activity() != 0) {
        scr_ind2_request_refresh();
        UiPostEvent(1, ACTIVITY_ALERT_EVENT, 0);
    }
    ui_event57_unmark();
}

void ui_post_event_56(void) { UiPostEvent(1, 56, 0); }
void ui_event57_mark(void) { g_event57_pending = 1; }
void ui_event57_unmark(void) { g_event57_pending = 0; }
u8 ui_event57_marked(void) { return g_event57_pending; }

void ui_event56_repeat_start(void) {
    ui_event57_mark();
    ui_post_event_56();
    if (g_repeat_timer == nullptr || tmr_is_valid(g_repeat_timer) == 0) {
        g_repeat_timer = tmr_create_callback(ui_post_event_56);  // it only posts to task 8
    }
    if (tmr_is_running(g_repeat_timer) == 0) {
        tmr_start_periodic(g_repeat_timer, EVENT56_REPEAT_MS);
    }
}

void ui_event56_repeat_stop(void) {
    if (g_repeat_timer != nullptr && tmr_is_valid(g_repeat_timer) != 0) {
        tmr_delete(&g_repeat_timer);
    }
    g_repeat_timer = nullptr;
}

void ui_activity_alerts_end(void) {
    if (ui_hs_any_free_activity() != 0) {
        return;  // another head's activity still runs
    }
    scr_ind2_request_refresh();
    UiPostEvent(0, ACTIVITY_ALERT_EVENT, 0);
    UiPostEvent(0, ACTIVITY_WARNING_EVENT, 0);
    PwWindow *dialog = scr_find_screen_window(ACTIVITY_WARNING_DIALOG);
    if (dialog != nullptr) {
        scr_dialog_close_if_active(dialog);
    }
    if (g_warning_timer != nullptr && tmr_is_valid(g_warning_timer) != 0) {
        tmr_stop(g_warning_timer);
    }
}

// The warning repeats every 2 s for as long as no indicator output shows event 58, until the
// activity ends.
void ui_activity_warning_1(void) {
    if (g_warning_timer == nullptr || tmr_is_valid(g_warning_timer) == 0) {
        g_warning_timer = tmr_create_callback(warning_expired);
    }
    if (ui_ind_holds_event(ACTIVITY_WARNING_EVENT)) {
        return;
    }
    tmr_start(g_warning_timer, ACTIVITY_WARNING_REPEAT_MS);
    UiPostEvent(1, ACTIVITY_WARNING_EVENT, 0);
    PwWindow *active = scr_active_window();
    if (active != nullptr && scr_find_screen_window(ACTIVITY_WARNING_DIALOG) == nullptr) {
        PwWindow *w = scr_dialog_create_with(active, ACTIVITY_WARNING_DIALOG, nullptr, 3);
        if (w != nullptr) {
            scr_dialog_set_timed(w, 4, ACTIVITY_WARNING_DIALOG_MS);
            scr_dialog_set_left_label(w, 4);
            scr_dialog_set_text_id(w, ACTIVITY_WARNING_TEXT, 4);
            if (scr_dialog_show(w) != 0) {
                scr_focus_window(w);
            }
        }
    }
    uisvc_backlight_wake(1);
}

void ui_activity_warning_2(void) {
    UiPostEvent(1, ACTIVITY_WARNING_EVENT, 0);
    scr_notice_for(ACTIVITY_WARNING_2_NOTICE, 3500);
}

void ui_activity_notice(void) { ShowTimedNotice(ACTIVITY_NOTICE); }

namespace {
u8 g_alert_state_56;
}  // namespace

void ui_alert_state_54(void) {
    g_alert_state_56 = 0;
    UiPostEvent(0, 55, 0);
    UiPostEvent(0, 56, 0);
    UiPostEvent(1, 54, 0);
    ShowTimedNotice(55);
}
void ui_alert_state_55(void) {
    g_alert_state_56 = 0;
    UiPostEvent(0, 54, 0);
    UiPostEvent(0, 56, 0);
    UiPostEvent(1, 55, 0);
    ShowTimedNotice(139);
}
void ui_alert_state_56(u32 value) {
    g_alert_state_56 = 1;
    UiPostEvent(0, 54, value);
    UiPostEvent(0, 55, value);
    UiPostEvent(1, 56, value);
    ShowTimedNotice(135);
}
void ui_alert_state_off(void) {
    g_alert_state_56 = 0;
    UiPostEvent(0, 55, 0);
    UiPostEvent(0, 54, 0);
    UiPostEvent(0, 56, 0);
}
u8 ui_alert_state_56_on(void) { return g_alert_state_56; }

// ---- Status warnings ---------------------------------------------------------------------------

namespace {

struct StatusWarning {
    u32 show_id;
    u32 clear_id;
    u32 event;
    u32 text;
    u8 active;
    u8 shown;
};

// Table order is priority order.
constexpr StatusWarning WARNINGS_AT_START[3] = {
    {10, 11, 191, 839, 0, 0},
    {7, 8, 189, 676, 0, 0},
    {13, 14, 190, 840, 0, 0},
};
StatusWarning g_warnings[3] = {WARNINGS_AT_START[0], WARNINGS_AT_START[1], WARNINGS_AT_START[2]};

constexpr u32 WARNING_DIALOG = 146;
constexpr u32 WARNING_DIALOG_MS = 2100;
constexpr u32 ENGINE_MODE_NO_REFRESH = 5;

const StatusWarning *first_active(void) {
    for (const StatusWarning &w : g_warnings) {
        if (w.active != 0) {
            return &w;
        }
    }
    return nullptr;
}

void open_warning_dialog(const StatusWarning &w) {
    UiPostEvent(1, w.event, 0);
    PwWindow *active = scr_active_window();
    if (active == nullptr) {
        return;
    }
    PwWindow *d = scr_dialog_create(active, WARNING_DIALOG, 0, 3);
    if (d == nullptr) {
        return;
    }
    UiDialogRecord *r = scr_dialog_record(d);
    if (r != nullptr) {
        r->text_id = w.text;
    }
    scr_dialog_set_left_label(d, 4);
    scr_dialog_set_timed(d, 4, WARNING_DIALOG_MS);
    scr_dialog_set_text_id(d, w.text, 4);
    scr_dialog_set_handler_and_show(d, ui_status_warning_dialog_proc);
}

}  // namespace

void ui_status_warning_request(u32 id, u8 on) {
    u8 m = 0;
    for (StatusWarning &w : g_warnings) {
        if (w.show_id == id) {
            if (on != 0) {
                if (w.active == 0) {
                    w.active = 1;
                    w.shown = m == 0 ? 1 : 0;
                    if (ui_get_mode() != ENGINE_MODE_NO_REFRESH) {
                        ui_post_refresh_once();
                    }
                }
            } else {
                open_warning_dialog(w);  // the warning itself stays as it was
            }
            uisvc_backlight_restart();
            return;
        }
        if (w.clear_id == id) {
            w.active = 0;
            w.shown = 0;
            return;
        }
        if (w.shown != 0) {
            if (m == 0) {
                uisvc_backlight_restart();
                m = 1;
            } else {
                w.shown = 0;
            }
        }
    }
}

u32 ui_status_warning_pending(void) {
    const StatusWarning *w = first_active();
    return w != nullptr && w->shown == 0 ? w->text : 0;
}

u32 ui_status_warning_text(u32 *code) {
    const StatusWarning *w = first_active();
    const bool shows = w != nullptr && w->shown != 0;
    if (code != nullptr) {
        *code = shows ? w->event : 0;
    }
    return shows ? w->text : 0;
}

void ui_status_warnings_unmark(void) {
    for (StatusWarning &w : g_warnings) {
        w.shown = 0;
    }
}

u32 ui_status_warning_dialog_proc(PwWindow *window, u32 code, u8 *io) {
    switch (code) {
    case DLG_CODE_SOFTKEY1:
        *io = 1;
        return 1;
    case DLG_CODE_OK:
        *io = 1;
        return 6;
    case DLG_CODE_DESTROY: {
        const UiDialogRecord *r = scr_dialog_record(window);
        for (const StatusWarning &w : g_warnings) {
            if (r != nullptr && w.text == r->text_id) {
                UiPostEvent(0, w.event, 0);
                break;
            }
        }
        return 3;
    }
    case DLG_CODE_TIMER:
        *io = 1;
        return 3;
    case DLG_CODE_PAINT:
    case DLG_CODE_FOCUS:
    case DLG_CODE_CREATE:
        *io = 0;
        return 3;
    default: return 0;
    }
}

void ui_status_warn_reset_for_tests(void) {
    for (u32 i = 0; i < 3; ++i) {
        g_warnings[i] = WARNINGS_AT_START[i];
    }
    g_alert_state_56 = 0;
    g_event57_pending = 0;
}

// ---- Link alert and indications ----------------------------------------------------------------

namespace {
constexpr u32 FIELD_LINK_CODE_203 = 0x2263C;  // 1 bit: value 2 alerts with event 203
}  // namespace

void ui_link_alert(const TaskMessage *msg) {
    if (uimsg_u8(msg, 20) == 0) {
        return;
    }
    const UiHeadState *hs = ui_hs_record(ui_current_head());
    if (hs != nullptr && hs->kind5_on != 0) {
        return;
    }
    if (g_alert_state_56 != 0) {
        ui_alert_state_56(0);
        return;
    }
    const u32 value = uimsg_u32(msg, 16);
    u32 code = 56;
    switch (value) {
    case 2:
        ShowTimedNotice(1005);
        scr_dialog_148_close();
        // The radio side may report a link before the radio is programmed (the start wait runs
        // without database 2): the alert then takes its plain event.
        if (ui_config_open() == 0) {
            evlog_record_input(UI_STATUS_EVLOG_NO_CONFIG, SYS_HERE(), FIELD_LINK_CODE_203, 0);
        }
        code = ui_config_field(FIELD_LINK_CODE_203, 1, 0) != 0 ? 203 : 56;
        break;
    case 4:
        ui_post_refresh_once();
        ShowTimedNotice(688);
        break;
    case 5:
        ui_post_refresh_once();
        ShowTimedNotice(20);
        break;
    case 6:
        ShowTimedNotice(134);
        scr_dialog_148_close();
        break;
    default:
        ShowTimedNotice(131);
        scr_dialog_148_close();
        break;
    }
    UiPostEvent(1, code, 0);
    if (value == 2) {
        ui_event57_mark();
    }
}

void ui_indication_message(const TaskMessage *msg) {
    const u32 kind = uimsg_u32(msg, 12);
    const u8 b = uimsg_u8(msg, 16);
    const u8 own = board_local_platform();
    const auto *um = reinterpret_cast<const UiMessage *>(msg);
    switch (kind) {
    case 9:
    case 10:
    case 11:
    case 12: ui_key_slot_event(17 + (kind - 9), b, own); break;  // programmable keys 17 to 20
    case 13:
    case 16:
        if (ui_msg_from_current_head(um) != 0) {
            UiPostEvent(b, kind == 13 ? 113 : 116, 1);
        }
        break;
    case 14:
    case 15:
        if (ui_msg_from_current_head(um) != 0) {
            scr_softkey_bar_redraw();
            UiPostEvent(b, kind == 14 ? 114 : 115, 1);
        }
        break;
    case 38:
        if (b != 0) {
            ui_hold_event(9);
        }
        break;
    case 44:
    case 45: {
        // Programmable keys 21 and 22, when the radio has them.
        const u32 key = kind == 44 ? 21 : 22;
        if ((key == 21 ? uisvc_key21_available() : uisvc_key22_available()) != 0) {
            ui_key_slot_event(key, b, own);
        }
        break;
    }
    case 46: break;
    case 47: UiPostEvent(0, 54, 0); break;
    default:
        // The kind comes from the radio side.
        evlog_record_input(UI_STATUS_EVLOG_INDICATION_KIND, SYS_HERE(), kind, 0);
        break;
    }
}
