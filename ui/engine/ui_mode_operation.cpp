// ui/engine/ui_mode_operation.cpp: the operation start (4) and normal (6) modes, the normal mode's
// key routing, the key report 0x1CD0 and the radio-event report 0x1D40.
#include "ui/engine/ui_call_alert.h"
#include "ui/engine/uisvc_acc.h"
#include "ui/engine/ui_notice_texts.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_modes.h"

#include <array>

#include "board/platform_table.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_data_state.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_key_functions.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_display.h"
#include "ui/engine/uisvc_bt.h"
#include "ui/engine/uisvc_clock.h"
#include "ui/screens/msg_compose.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/status_ind.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_messages.h"

namespace {

constexpr MessageId UI_MSG_KEY_REPORT = 0x1CD0;
constexpr u32 UI_KEY_REPORT_BYTES = 20;
constexpr MessageId UI_MSG_RADIO_EVENT = 0x1D40;
constexpr u32 RADIO_EVENT_TYPE = 8;

// The first screen's start messages.
constexpr MessageId START_UPGRADE = 0x8029;
constexpr MessageId START_KEY23 = 0x802A;
constexpr MessageId START_PLAIN = 0x8028;
constexpr MessageId MSG_DIAL_IDLE_KEY = 0x8016;

constexpr u32 KEY_23 = 23;
constexpr u32 TEMPLATE_HOME = 1;
constexpr u32 SCREEN_OPSTART_KEY14 = 378;
constexpr u32 FIELD_DIRECT_KEY = 0x2262F;  // 8 bits: digits also reach the key actions
constexpr u32 FIELD_KEY23_ALERT = 0x21901; // 1 bit
constexpr u32 FUNCTION_KEY_ARM = 21;
constexpr u32 KEY_SLOTS = 16;
constexpr u32 NOTICE_KEY_LOCKED = 286;
constexpr u8 BACKLIGHT_BLOCK_START = 0x4;
constexpr u32 NOT_REPORTED = 0xFFFFFFFF;

struct Normal {
    std::array<u8, UI_KEY_COUNT> keys_down{};
    u8 repeat_key_held = 0;
    u8 key_release_pending = 0;
    u8 start_key23_seen = 0;
    u8 direct_key_read = 0;
    u32 direct_key = 0;
    u8 screen_keys_19_20 = 0;
};
Normal g_normal;

// Radio key of a key code for 0x1CD0, or NOT_REPORTED; key 25 is reported only for event kind 4,
// as kind 3.
u32 radio_key(u32 key, u32 *kind) {
    if (key >= 1 && key <= 12) {
        return key + 10;
    }
    switch (key) {
    case 13: return 30;
    case 14: return 31;
    case 15: return 3;
    case 16: return 4;
    case 17: return 5;
    case 18: return 6;
    case 19: return 7;
    case 20: return 8;
    case 21: return 9;
    case 22: return 10;
    case 23: return 0;
    case 24: return 1;
    case 25:
        if (*kind != KEY_EVENT_LONG_HOLD) {
            return NOT_REPORTED;
        }
        *kind = KEY_EVENT_HOLD;
        return 2;
    case 28: return 32;
    case 29: return 33;
    default: return NOT_REPORTED;  // 0, 26, 27 and above 29
    }
}

void pass_start_message(MessageId id) {
    const TaskMessage m = {8, id, 0};
    scr_forward_to_active(&m);
}

const KeyEventBody &body_of(const TaskMessage *key_event) {
    return reinterpret_cast<const KeyEventMessage *>(key_event)->body;
}

u8 current_kind5_on(void) { return ui_hs_kind5_on(ui_current_head()); }

// The UI setting 0x2262F, read once; database 2 must be open.
u32 direct_key_setting(void) {
    if (g_normal.direct_key_read == 0) {
        if (ui_config_open() == 0) {
            fatal(UI_CONFIG_DB, FIELD_DIRECT_KEY, SYS_HERE());
        }
        g_normal.direct_key = ui_config_field(FIELD_DIRECT_KEY, 8, 0);
        g_normal.direct_key_read = 1;
    }
    return g_normal.direct_key;
}

void refuse_locked(void) {
    if (scr_busy_flag() == 0) {
        ShowTimedNotice(NOTICE_KEY_LOCKED);
    } else {
        ui_post_event_code6();
    }
}

// Keys 1 to 16 in an emergency with event kind 0: open says whether the key still acts.
bool emergency_refuses(u32 kind, bool open) {
    if (kind == KEY_EVENT_PRESS && ui_emerg_active() != 0 && !open) {
        ui_post_event_111();
        return true;
    }
    return false;
}

void programmable_key(const KeyEventBody &k) {
    const u32 key = k.code;
    u8 &down = g_normal.keys_down[key];
    if (g_normal.screen_keys_19_20 != 0 && (key == 19 || key == 20)) {
        if (k.kind == KEY_EVENT_PRESS) {
            down = 1;
        } else if (k.kind == KEY_EVENT_RELEASE) {
            down = 0;
        }
        scr_key_event(&k);
        return;
    }
    if (down != 0) {
        if (k.kind == KEY_EVENT_RELEASE) {
            down = 0;
        }
        return;
    }
    u32 slot = 0;
    if (ui_key_index(key, &slot) == 0) {
        return;
    }
    if (ui_emerg_active() != 0 && ui_key_slot_has_entry(slot, 1, FUNCTION_KEY_ARM) == 0) {
        if (k.kind == KEY_EVENT_PRESS) {
            ui_post_event_111();
        }
        return;
    }
    if (uisvc_function_keys_enabled() != 0) {
        if (ui_hs_dial_idle(ui_current_head()) != 0) {
            msg_send_byte(TASK_UIMMI_ENGINE, MSG_DIAL_IDLE_KEY, 0);
        }
        scr_key_event(&k);
        ui_key_action(key, k.kind);
        return;
    }
    scr_key_event(&k);
}

void repeat_key(const KeyEventBody &k) {
    if (k.kind > KEY_EVENT_RELEASE) {
        return;
    }
    scr_key_event(&k);
    if (k.kind == KEY_EVENT_PRESS) {
        ui_post_event_code5();
        g_normal.repeat_key_held = 1;
    } else {
        scr_repeat_stop();
        g_normal.repeat_key_held = 0;
    }
}

void route_key(const KeyEventBody &k) {
    const u32 key = k.code;
    if (key >= 1 && key <= 12) {
        if (emergency_refuses(k.kind, uisvc_head_keys_open() != 0)) {
            return;
        }
        scr_key_event(&k);
        if (key <= 10 && scr_active_template() == TEMPLATE_HOME && direct_key_setting() == 1) {
            ui_key_action(key, k.kind);
        }
        return;
    }
    switch (key) {
    case 13:
        if (!emergency_refuses(k.kind, uisvc_key13_enabled() != 0)) {
            scr_key_event(&k);
        }
        break;
    case 14:
    case 15:
    case 16:
        if (!emergency_refuses(k.kind, false)) {
            scr_key_event(&k);
        }
        break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22: programmable_key(k); break;
    case 23: ui_key23_handle(&k); break;
    case 24:
    case 25:
    case 26: break;
    case 28:
    case 29: repeat_key(k); break;
    default: ui_post_event_code6(); break;
    }
}

// Whether the normal mode reports a key: always with one display (and key 25); with two, only
// key 23, and while the current head's kind 5 is off only its releases.
bool reported_in_mode(const KeyEventBody &k) {
    if (k.code == 25 || ui_param_display_mode_is_2() == 0) {
        return true;
    }
    if (k.code != KEY_23) {
        return false;
    }
    return current_kind5_on() != 0 || k.kind == KEY_EVENT_RELEASE;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Mode 4.

void ui_opstart_enter(void) {
    const bool quiet_start = ui_dual_display() == 1 ||
                             (ui_emerg_active() != 0 && ui_param_emergency_get() == 1);
    if (quiet_start) {
        ui_events_disable();
        ui_status_indicators_disable();
        uisvc_backlight_force_off(BACKLIGHT_BLOCK_START);
        scr_head_release();
        scr_layer_stop();
    }
    scr_mode_enter(UI_MODE_NORMAL);
    uisvc_display_setting_reset();
    ui_call_alert_reset();
    uisvc_key23_route_refresh();  // the selector fields are loaded by uisvc_acc_init below
    ui_list_timer_create(0x803B, 0x803C, TASK_UIMMI_ENGINE);

    u32 flag = 0;
    // The notice text record (0x1D15), when it arrived, asks for the upgrade screen with its word
    // at 20.
    const u8 *upgrade = uisvc_notice_texts_save() != 0 ? uisvc_notice_text_record() : nullptr;
    if (ui_emerg_active() != 0 || ui_dual_display() == 1 || ui_param_head_only_get() != 0) {
        ui_send_radio_event_report();
    } else if (upgrade != nullptr && be32_get(upgrade + UI_NOTICE_AT_ACTIVE) != 0) {
        pass_start_message(START_UPGRADE);
    } else if (ui_pressed_key(KEY_23) != 0) {
        g_normal.start_key23_seen = 1;
        pass_start_message(START_KEY23);
    } else {
        pass_start_message(START_PLAIN);
        flag = 1;
    }
    ui_start_check_begin(flag);
}

void ui_opstart_key(TaskMessage *key_event) {
    const KeyEventBody &k = body_of(key_event);
    if (k.code == 14 && scr_active_screen_id() == SCREEN_OPSTART_KEY14) {
        scr_key_event(&k);
        return;
    }
    ui_startwait_key(key_event);
}

// ---------------------------------------------------------------------------------------------
// Mode 6.

void ui_normal_enter(void) {
    ui_operational_set(1);
    g_normal.keys_down.fill(0);
    ui_power_confirm_load();
    if (ui_param_radio_kind_not_1() != 0) {
        ui_selectors_start(1);
    }
    scr_ind5_update();
    ui_key_lock_load();
    // The accessory outputs and the kept function states (function 17 is asked for again once,
    // when NV held it on; function 98's query waits for the current control head).
    uisvc_acc_init();
    uisvc_feat17_restore();
    uisvc_feat98_query();
    ui_data_state_start();
    for (u32 slot = 0; slot < KEY_SLOTS; ++slot) {
        if (ui_key_has_function(slot, FUNCTION_KEY_ARM, nullptr) != 0) {
            uisvc_key_slot_arm(slot);
        }
    }
    uisvc_clock_start();
    bt_ui_start();
    msg_status_request();
    scr_update_poll_start();
    ui_designated_slot_init();
}

void ui_normal_key(TaskMessage *key_event) {
    const KeyEventBody &k = body_of(key_event);
    if (k.extra != 0) {
        return;
    }
    ui_list_timer_kick(1);
    if (ui_power_confirm_check(k.code) == 1) {
        return;
    }
    if (k.code == 27) {
        ui_power_key_timer_start();
        return;
    }
    if (k.code == 26) {
        ui_power_key_timer_stop();
        return;
    }
    if (ui_unlock_pending() != 0) {
        ui_unlock_key(key_event);
        return;
    }
    if (!reported_in_mode(k)) {
        if (k.kind == KEY_EVENT_PRESS) {
            ui_post_event_code6();
        }
        return;
    }
    if (ui_key_filter(k.code, k.kind, k.value) == 0) {
        return;
    }
    ui_send_key_report(&k);
    ui_key_after_report(k.code, k.kind);
    route_key(k);
}

u8 ui_normal_auto_repeat_mark(void) { return g_normal.repeat_key_held; }

void ui_screen_keys_19_20_set(void) { g_normal.screen_keys_19_20 = 1; }
void ui_screen_keys_19_20_clear(void) { g_normal.screen_keys_19_20 = 0; }
u8 ui_screen_keys_19_20_get(void) { return g_normal.screen_keys_19_20; }

// ---------------------------------------------------------------------------------------------
// Key report, key lock check and key 23.

void ui_send_key_report(const KeyEventBody *body) {
    u32 kind = body->kind;
    const u32 key = radio_key(body->code, &kind);
    if (key == NOT_REPORTED) {
        return;
    }
    UiMessageBuf<UI_KEY_REPORT_BYTES> m(UI_MSG_KEY_REPORT);
    board_put_local_addresses(m.b + 8);
    m.put32(12, kind & 0xFF);
    m.put32(16, key);
    msg_send_copy(TASK_PERS, m.msg());
}

u8 ui_key_filter(u32 key, u32 kind, u32 value) {
    const bool blocked = ui_key_lock_blocks(key, static_cast<u8>(value)) != 0;
    if (ui_key_lock_exempt(key) != 0) {
        if (kind == KEY_EVENT_HOLD) {
            g_normal.key_release_pending = 1;
            return 1;
        }
        if (kind == KEY_EVENT_RELEASE) {
            if (!blocked) {
                return 1;
            }
            if (g_normal.key_release_pending != 0) {
                g_normal.key_release_pending = 0;
                return 0;
            }
            refuse_locked();
            return 1;
        }
        return blocked ? 0 : 1;
    }
    if (kind == KEY_EVENT_PRESS && blocked) {
        refuse_locked();
        return 0;
    }
    return blocked ? 0 : 1;
}

void ui_key_after_report(u32 key, u32 kind) {
    if (ui_hs_any_lock_engaged() == 0) {
        return;
    }
    if (key == KEY_23) {
        const u32 last = ui_lock_last_state();
        const bool steps = last == 0 || last == 1 || last == 2 || last == 4 || last == 6;
        if (steps && current_kind5_on() == 0) {
            if (kind == KEY_EVENT_PRESS) {
                ui_lock_step_send(3);
            } else if (kind == KEY_EVENT_RELEASE) {
                ui_lock_step_send(4);
            }
        }
        return;
    }
    if (key == 24 ? ui_hs_current_lock_e() == 0 : kind == KEY_EVENT_RELEASE) {
        if (ui_lock_last_state() == 2) {
            ui_lock_step_send(0);
            ui_post_event_code5();
        } else {
            ui_lock_step_send(1);
        }
    }
}

void ui_key23_handle(const KeyEventBody *body) {
    const u32 kind = body->kind;
    if (ui_param_radio_kind_get() == 1) {
        if (kind == KEY_EVENT_PRESS) {
            uisvc_backlight_wake(1);
            scr_key_event(body);
        } else if (kind == KEY_EVENT_RELEASE) {
            scr_key_event(body);
        }
        return;
    }
    if (ui_emerg_active() != 0) {
        if (ui_param_emergency_get() == 1) {
            ui_post_event_111();
            return;
        }
        if (body->value == 0) {
            if (ui_config_open() == 0) {
                fatal(UI_CONFIG_DB, FIELD_KEY23_ALERT, SYS_HERE());
            }
            if (ui_config_field(FIELD_KEY23_ALERT, 1, 0) != 0) {
                if (kind == KEY_EVENT_PRESS) {
                    ui_alert_56_134();
                }
                return;
            }
        }
    }
    if (kind == KEY_EVENT_RELEASE) {
        scr_key_event(body);
        return;
    }
    if (kind != KEY_EVENT_PRESS) {
        return;
    }
    if (current_kind5_on() == 0) {
        uisvc_backlight_wake(1);
    }
    if (ui_call_state_1_not_5() != 0) {
        ui_call_action_0();
    } else if (ui_radio_state_is_3() != 0) {
        ui_call_end_if_3();
    }
    scr_key_event(body);
}

void ui_key_inject(const KeyEventBody *body) {
    if (ui_key_filter(body->code, body->kind, body->value) == 0) {
        return;
    }
    ui_send_key_report(body);
    ui_key_after_report(body->code, body->kind);
    if (body->code == KEY_23) {
        ui_key23_handle(body);
    }
}

// ---------------------------------------------------------------------------------------------
// Radio-event report.

void ui_send_radio_event_report(void) {
    ui_hold_event(RADIO_EVENT_TYPE);
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(UI_MSG_RADIO_EVENT, UIMSG_HEAD_BYTES, own,
                                    board_local_sub_id(), own, board_local_sub_id());
    msg_send(TASK_PERS, UI_MSG_RADIO_EVENT, m);
}
