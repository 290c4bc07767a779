// ui/engine/ui_util.cpp
#include "ui/engine/ui_util.h"

#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_status_warn.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/screens/scr_timing.h"
#include "ui/screens/status_ind.h"
#include "ui/engine/uimsg_head.h"

namespace {

Timer *g_refresh_timer;
volatile u8 g_refresh_pending;

// In the timer's context: only a message leaves it.
void refresh_expired(void) {
    if (g_refresh_pending != 0) {
        msg_send_byte(TASK_UIMMI_ENGINE, UI_MSG_REFRESH_TICK, 0);
    }
    g_refresh_pending = 0;
}

}  // namespace

void ui_refresh_tick(void) {
    if (g_refresh_timer == nullptr || tmr_is_valid(g_refresh_timer) == 0) {
        g_refresh_timer = tmr_create_callback(refresh_expired);
        g_refresh_pending = 0;
    }
    if (tmr_is_running(g_refresh_timer) == 0) {
        msg_send_byte(TASK_UIMMI_ENGINE, UI_MSG_REFRESH_TICK, 0);
        tmr_start(g_refresh_timer, UI_REFRESH_WINDOW_MS);
    } else {
        g_refresh_pending = 1;
    }
}

namespace {
u32 g_busy_mask;
}  // namespace

u32 ui_busy_any(void) { return g_busy_mask != 0 ? 1 : 0; }

void ui_busy_set(u8 on, u32 bits) {
    if (on != 0) {
        g_busy_mask |= bits;
        return;
    }
    g_busy_mask &= ~bits;
    if (g_busy_mask == 0) {
        ui_selectors_reevaluate_1();
    }
}

void ui_on_1c80_refused(const TaskMessage *m) {
    if (uimsg_u8(m, 9) != 1 && uimsg_u32(m, 12) != 2) {
        ui_notice_refused(78);
    }
}

void ui_activity_end(void) {
    if (ui_has_two_heads() != 0) {
        ui_head_activity_off_request();
    }
    ui_activity_alerts_end();
}

void ui_activity_start(u8 parameter) {
    ui_activity_alerts_start(parameter);
    if (ui_has_two_heads() != 0 && ui_emerg_active() == 0) {
        ui_head_activity_on_request();
    }
}

void ui_on_activity_message(const TaskMessage *m) {
    switch (uimsg_u32(m, 16)) {
    case 0:
        ui_activity_end();
        ui_selector1_is_12_replay();
        break;
    case 1: ui_activity_start(uimsg_u8(m, 12)); break;
    case 2:
        if (ui_emerg_active() != 0 && ui_param_radio_kind_not_1() == 1) {
            ui_alert_56_134();
        } else if (scr_report_flag() == 0) {
            uisvc_key23_route_refresh();
            ui_alert_56_131();
        }
        break;
    case 3: ui_activity_warning_1(); break;
    case 4: ui_activity_warning_2(); break;
    case 5:
        uisvc_key23_route_refresh();
        ui_activity_notice();
        break;
    default: break;
    }
}

namespace {

u8 g_1c83_hold;

// Flags bit 0 set: whether event 91 runs, by the current head's call and operating state.
bool event_91_wanted(const UiHeadState &s, const TaskMessage *m) {
    if (s.operating_state == 2) {
        if (uimsg_u32(m, 40) == 1) {
            return false;
        }
        return s.entry_word == 0 || ui_radio_state_busy() != 0;
    }
    return s.call_active == 0 || s.call_kind != 3;
}

}  // namespace

void ui_on_1c83(const TaskMessage *m) {
    if (uimsg_u8(m, 20) == 0) {
        return;
    }
    scr_signal_ind_request_refresh();
    const u8 flags = uimsg_u8(m, 39);
    const u8 head = ui_current_head();
    const UiHeadState *s = ui_head_valid(head) != 0 ? ui_hs_record(head) : nullptr;
    if ((flags & 0x1) == 0) {
        ui_stop_event_91(0);
    } else if (s != nullptr && !(s->call_active != 0 && s->call_word_a == 1 && s->call_kind == 3)) {
        if (event_91_wanted(*s, m)) {
            ui_post_event_91(0);
        } else {
            ui_stop_event_91(0);
        }
    }
    if ((flags & 0x2) != 0 && g_1c83_hold == 0) {
        scr_reminder_suppress(1);
        uisvc_display_hold_if_enabled(1);
        g_1c83_hold = 1;
    } else if ((flags & 0x2) == 0 && g_1c83_hold == 1) {
        scr_reminder_suppress(0);
        uisvc_display_hold_if_enabled(0);
        g_1c83_hold = 0;
    }
}
