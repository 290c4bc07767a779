// ui/engine/ui_emerg.cpp
#include "ui/engine/ui_emerg.h"

#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/loader.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_lamp.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_display.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/status_bar.h"

namespace {

namespace lay = uimsg_1c89;

struct EmergState {
    u32 state = UI_EMERG_NONE;
    u8 param = 0;
    u8 cancel_pending = 0;
    u8 preset = 0;
    u8 icon_flag = 0;
    u8 all_confirmed = 0;
};
EmergState g_em;
Timer *g_check_timer = nullptr;

constexpr u32 HEAD_STATE_KIND_EMERG = 1;

void check_expired(void *) {
    if (g_em.state == UI_EMERG_NONE && g_em.all_confirmed == 0) {
        ui_hs_reset_emerg_command_all();
        ui_head_arrangement_restore();
        ui_alert_112_off(0);
    }
    if (g_check_timer != nullptr && tmr_is_running(g_check_timer) == 0) {
        tmr_delete(&g_check_timer);
    }
}

// A head answered command 4 or 5: once every head has, the emergency ends here.
void unconfirmed(u8 node, u8 flag) {
    if (ui_hs_all_emerg_4_or_5() == 0) {
        uimsg_send_1c7e_to(node, 1, 0, HEAD_STATE_KIND_EMERG);
        g_em.all_confirmed = 0;
        if (g_check_timer == nullptr) {
            g_check_timer = tmr_create_callback(
                [] { msg_post_call(TASK_UIMMI_ENGINE, check_expired); });
        }
        tmr_start(g_check_timer, UI_EMERG_CHECK_MS);
        return;
    }
    g_em.all_confirmed = 1;
    ui_emerg_clear();
    ui_alert_112_off(flag);
}

void start(u32 state, const TaskMessage *m) {
    g_em.state = state;
    g_em.param = uimsg_u8(m, lay::PARAM);
    g_em.icon_flag = uimsg_u8(m, lay::ICON_FLAG);
}

void end(const TaskMessage *m) {
    const bool was_silent = g_em.state == UI_EMERG_SILENT;
    g_em.state = UI_EMERG_NONE;
    g_em.param = 0;
    g_em.cancel_pending = 0;
    g_em.preset = 0;
    g_em.icon_flag = 0;
    uisvc_apply_display_level();
    ui_head_lamp_refresh();
    ui_hs_reset_emerg_command_all();
    ui_head_arrangement_restore();
    if (was_silent) {
        // A silent emergency leaves the panel dark: the radio starts again to restore it.
        uisvc_backlight_auto_on();
        scr_single_display();
        sys_restart();
    }
    ui_alert_110_on(uimsg_u32(m, lay::END_KIND) != 2 ? 1 : 0);
    ui_events_enable();
    scr_status_bar_enable_indicators();
    ui_post_event_104_plus(uimsg_u8(m, lay::ALERT_OFFSET));
    ui_selectors_reevaluate_1();
}

}  // namespace

void ui_emerg_status_message(const TaskMessage *m) {
    const u8 node = uimsg_src_node(m);
    u8 index = 0;
    if (ui_param_radio_kind_get() != 1) {
        if (ui_head_from_node(node, &index) != 0 && ui_head_valid(index) != 0) {
            UiHeadState *s = ui_hs_record(index);
            if (s != nullptr) {
                s->emerg_command = uimsg_u32(m, lay::COMMAND);
            }
        }
    }
    const bool current = index < UI_HEAD_MAX && ui_head_is_current(index) != 0;
    switch (uimsg_u32(m, lay::COMMAND)) {
    case 0:
        if (g_em.state == UI_EMERG_NONE || g_em.preset != 0) {
            start(UI_EMERG_ON, m);
            if (current) {
                ui_alert_109_on();
                ui_post_event_104_plus(uimsg_u8(m, lay::ALERT_OFFSET));
            }
            ui_events_group_open(0);
        }
        break;
    case 1:
        if (g_em.state == UI_EMERG_NONE || g_em.preset != 0) {
            start(UI_EMERG_SILENT, m);
            ui_events_group_close(0);
        } else if (g_em.state == UI_EMERG_ON) {
            g_em.state = UI_EMERG_SILENT;
            g_em.param = uimsg_u8(m, lay::PARAM);
        }
        break;
    case 2: end(m); break;
    case 4: unconfirmed(node, 0); break;
    case 5: unconfirmed(node, 1); break;
    case 14:
        UiPostEvent(1, 76, 0);
        ShowTimedNotice(0);
        break;
    case 15:
        UiPostEvent(1, 77, 0);
        ShowTimedNotice(76);
        break;
    case 16: ui_alert_109_on(); break;
    case 17: ui_alert_110_on(1); break;
    case 18:
        if (index < UI_HEAD_MAX) {
            ui_switch_head_to(index);
        }
        break;
    default: break;  // 3, 6 to 13 and above 18 mean nothing to the panel
    }
}

u8 ui_emerg_active(void) { return g_em.state != UI_EMERG_NONE ? 1 : 0; }
u8 ui_emerg_is_silent(void) { return g_em.state == UI_EMERG_SILENT ? 1 : 0; }
u32 ui_emerg_state_get(void) { return g_em.state; }

void ui_emerg_preset_set(u32 value) {
    if (value == 1) {
        g_em.state = UI_EMERG_SILENT;
        g_em.preset = 1;
    } else if (value == 0) {
        g_em.state = UI_EMERG_ON;
        g_em.preset = 1;
    }
}

u8 ui_emerg_icon_flag_get(void) { return g_em.icon_flag; }

void ui_emerg_power_key(void) {
    if (g_em.cancel_pending != 0) {
        g_em.cancel_pending = 0;
        ui_events_enable();
        scr_status_bar_enable_indicators();
        uimsg_send_1c88(UI_EMERG_REQUEST_CANCEL);
        return;
    }
    if (g_em.param != 0) {
        // The radio looks switched off; the emergency goes on.
        g_em.cancel_pending = 1;
        uisvc_send_1cc1(15, 0);
        uisvc_send_1cc1(11, 1);
        scr_dual_display_start();
        ui_power_off_presentation();
        return;
    }
    ui_events_enable();
    scr_status_bar_enable_indicators();
    uimsg_send_1c88(UI_EMERG_REQUEST_CANCEL);
    ui_enter_powerdown();
}

void ui_emerg_option_set(u8 on) {
    const bool is_on = ui_hs_system_flag_b_if_selected(ui_current_head()) != 0;
    if (is_on && on == 0) {
        uimsg_send_1c88(UI_EMERG_REQUEST_OFF);
    } else if (!is_on && on != 0) {
        uimsg_send_1c88(UI_EMERG_REQUEST_ON);
    }
}

void ui_emerg_clear(void) {
    g_em.state = UI_EMERG_NONE;
    g_em.param = 0;
    g_em.cancel_pending = 0;
    g_em.preset = 0;
    scr_head_claim();
    uisvc_apply_display_level();
    ui_head_lamp_refresh();
    ui_head_arrangement_restore();
    ui_hs_reset_emerg_command_all();
}

void ui_emerg_reset_for_tests(void) {
    g_em = EmergState{};
    g_check_timer = nullptr;  // the test's kernel went with its timers
}
