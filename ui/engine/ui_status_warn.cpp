// ui/engine/ui_status_warn.cpp
#include "ui/engine/ui_status_warn.h"

#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"
#include "ui/screens/status_ind.h"

// MINIMAL BODY until the status warnings are built: there is no warning to show.
u32 ui_status_warning_text(u32 *reminder) {
    if (reminder != nullptr) {
        *reminder = 0;
    }
    return 0;
}
// MINIMAL BODY until the status warnings are built: nothing is marked.
void ui_status_warnings_unmark(void) {}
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
// MINIMAL BODY until the status warnings are built: no warning is raised or cleared.
void ui_status_warning_request(u32, u8) {}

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
