// ui/engine/ui_mode_power.cpp: the power-down (1), start-wait (2), shutdown (10) and off (12)
// modes, and the power key's hold and confirmation.
//
// The power-down switches the display and indicators off, then waits for two things: 350 ms,
// and UILOW's answer 0x8408 that the display is off. Whichever comes second sends 0x801E, which
// reports the panel down (0x1C69) and goes to mode 12. The 350 ms timer runs in the timer's
// context: the three sequence flags are set and tested under the scheduler lock on both sides.
#include "ui/engine/ui_modes.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/loader.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_low.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_mode_request.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_display.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"

namespace {

constexpr u32 DELAY_MS = 2000;      // the power-down screen's time before the sequence
constexpr u32 MIN_MS = 350;         // the sequence's shortest time
constexpr u32 KEY_HOLD_MS = 500;    // the power key's hold
constexpr u32 EVENT_POWER_OFF = 14;
constexpr MessageId MSG_POWERDOWN_DONE = 0x801E;
constexpr MessageId UIMSG_PANEL_DOWN = 0x1C69;  // 16 bytes, byte 1 at 12
constexpr u32 PANEL_DOWN_BYTES = 16;
constexpr u32 CONFIRM_FIELD = 0x2260F;    // 32 bits: 1 key 18, 2 key 19 confirms the power-down
constexpr u32 INDICATOR_FIELD = 0x22611;  // 1 bit: 0 keeps indicator output 2 dark while waiting
constexpr u32 NO_CONFIRM_KEY = 30;
constexpr u32 KEY_POWER_HOLD = 25;
constexpr u32 KEY_POWER_RELEASE = 26;
constexpr u32 KEY_POWER = 27;

enum : u32 {
    CONFIRM_NONE = 0,
    CONFIRM_CONFIGURED = 1,
    CONFIRM_ARMED = 2,
    CONFIRM_STARTED = 3,
};

struct Power {
    u8 by_radio;
    Timer *delay_timer;
    Timer *min_timer;
    u8 min_elapsed;  // the three sequence flags: under the scheduler lock
    u8 display_off;
    u8 done;
    u8 sequence_started;  // the sequence ran for this entry of mode 1
    Timer *key_timer;
    u32 confirm_state;
    u32 confirm_key = NO_CONFIRM_KEY;
};
Power g_power;

u32 block_of(MessageId id) { return static_cast<u32>(id) >> 10; }

// 0x1C69 to UILOW: the panel is down.
void send_panel_down(void) {
    const u8 own = board_local_platform();
    UiMessageBuf<PANEL_DOWN_BYTES> m(UIMSG_PANEL_DOWN);
    m.address(own, 0, own, 0);
    m.put8(12, 1);
    msg_send_copy(TASK_UILOW, m.msg());
}

// The second of the two sends 0x801E: the flag pair is set and tested under the lock, and done
// goes from 0 to 1 only once, so a repeated answer sends nothing more.
void sequence_flag_set(u8 *mine, const u8 *other) {
    bool send = false;
    {
        KSchedGuard guard;
        *mine = 1;
        if (*other != 0 && g_power.done == 0) {
            g_power.done = 1;
            send = true;
        }
    }
    if (send) {
        msg_send_byte(TASK_UIMMI_ENGINE, MSG_POWERDOWN_DONE, 0);
    }
}

void min_expired(void) { sequence_flag_set(&g_power.min_elapsed, &g_power.display_off); }

void sequence_start(void) {
    if (g_power.sequence_started != 0) {
        return;
    }
    g_power.sequence_started = 1;
    if (g_power.min_timer == nullptr) {
        g_power.min_timer = tmr_create_callback(min_expired);
    }
    tmr_start(g_power.min_timer, MIN_MS);
    if (g_power.by_radio == 0) {
        uimsg_send_powerdown_request(1);
    }
    msg_send_byte(TASK_UILOW, UILOW_MSG_ENGINE_HANDSHAKE, 0);
}

// The power-down screen's time ran out (the timer's context): the sequence starts in the engine
// task, and only while the engine is still powering down.
void delay_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) {
        if (ui_get_mode() == UI_MODE_POWER_DOWN) {
            sequence_start();
        }
    });
}

void key_hold_step(void) {
    if (ui_get_mode() == UI_MODE_NORMAL && g_power.confirm_state != CONFIRM_NONE) {
        if (g_power.confirm_state == CONFIRM_CONFIGURED) {
            g_power.confirm_state = CONFIRM_ARMED;
        }
        return;
    }
    g_power.confirm_state = CONFIRM_STARTED;
    ui_enter_powerdown();
}

void key_timer_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { key_hold_step(); });
}

// 0x1CB4 with op 0 and value 1 goes to the display controls in modes 1 and 12.
void display_control_if_on(TaskMessage *message) {
    if (message->length >= 17 && uimsg_u32(message, 12) == 0 && uimsg_u8(message, 16) == 1) {
        uisvc_on_display_control(message);
    }
}

}  // namespace

void ui_power_init(void) { g_power = Power{}; }

// ---------------------------------------------------------------------------------------------
// Mode 1.

void ui_powerdown_enter(void) {
    {
        KSchedGuard guard;
        g_power.min_elapsed = 0;
        g_power.display_off = 0;
        g_power.done = 0;
    }
    g_power.sequence_started = 0;
    ui_power_off_presentation();
    if (scr_layer_running() != 0) {
        scr_layer_stop();
    }
    uisvc_backlight_auto_off();
    if (uisvc_powerdown_screen_enabled() != 0) {
        if (g_power.delay_timer == nullptr) {
            g_power.delay_timer = tmr_create_callback(delay_expired);
        }
        tmr_start(g_power.delay_timer, DELAY_MS);
    } else {
        sequence_start();
    }
}

void ui_powerdown_leave(void) {
    UiPostEvent(0, EVENT_POWER_OFF, 0);
    if (g_power.min_timer != nullptr) {
        tmr_delete(&g_power.min_timer);
    }
}

void ui_powerdown_message(TaskMessage *message) {
    const MessageId id = message->id;
    if (id == 0 || id >= 0xA000) {
        return;
    }
    switch (block_of(id)) {
    case 32: ui_common_internal_message(message); return;
    case 33: ui_common_engine_message(message); return;
    case 7: break;
    default: return;
    }
    if (!uimsg_has_head(message)) {
        return;
    }
    switch (id) {
    case 0x1C67:
        if (ui_msg_system_request_allowed(message) != 0) {
            uimsg_on_mode_request(message);
        }
        break;
    case 0x1C01: ui_set_mode(UI_MODE_OFF, 1); break;
    case 0x1C02:
        if (ui_msg_system_request_allowed(message) != 0) {
            sys_restart_to_loader();
        }
        break;
    case UIMSG_DISPLAY_CONTROL: display_control_if_on(message); break;
    default: break;  // 0x1CCD among them: the radio features have nothing to do while going down
    }
}

void ui_powerdown_display_off_ack(void) {
    if (ui_get_mode() != UI_MODE_POWER_DOWN) {
        return;  // UILOW's answer to the start-up handshake
    }
    sequence_flag_set(&g_power.display_off, &g_power.min_elapsed);
}

void ui_powerdown_finish(void) {
    if (ui_get_mode() != UI_MODE_POWER_DOWN) {
        return;  // a late end of a power-down that a halt or an off request overtook
    }
    send_panel_down();
    ui_set_mode(UI_MODE_OFF, 1);
}

void ui_enter_powerdown(void) {
    g_power.by_radio = 0;
    ui_set_mode(UI_MODE_POWER_DOWN, 0);
}

void ui_enter_powerdown_by_radio(void) {
    g_power.by_radio = 1;
    ui_set_mode(UI_MODE_POWER_DOWN, 0);
}

// ---------------------------------------------------------------------------------------------
// Mode 10.

void ui_enter_shutdown(u32 maintenance) {
    if (maintenance != 0) {
        sys_set_maintenance_restart();
    }
    ui_set_mode(UI_MODE_SHUTDOWN, 0);
}

void ui_shutdown_request(void) {
    uimsg_send_powerstate(1);
    ui_set_mode(UI_MODE_SHUTDOWN, 0);
}

void ui_shutdown_enter(void) {
    if (scr_layer_running() != 0) {
        scr_shutdown_notice(1);
    }
    uisvc_backlight_auto_off();
    u32 *payload = static_cast<u32 *>(msg_alloc_call(
        TASK_UIMMI_ENGINE, [](void *) { send_panel_down(); }, sizeof(u32)));
    *payload = 0;
    msg_post(TASK_UIMMI_ENGINE);
}

// ---------------------------------------------------------------------------------------------
// Mode 12.

void ui_off_key(TaskMessage *key_event) {
    const auto *k = reinterpret_cast<const KeyEventMessage *>(key_event);
    if (k->body.code == KEY_POWER_HOLD && k->body.kind == KEY_EVENT_LONG_HOLD) {
        sys_restart();
    }
}

void ui_off_message(TaskMessage *message) {
    const MessageId id = message->id;
    if (id == 0 || id >= 0xA000) {
        return;
    }
    switch (block_of(id)) {
    case 7:
        if (!uimsg_has_head(message)) {
            return;
        }
        if (id == 0x1C02) {
            if (ui_msg_system_request_allowed(message) != 0) {
                sys_restart_to_loader();
            }
        } else if (id == 0x1CA5) {
            ui_mode_message_base(message);
        } else if (id == UIMSG_DISPLAY_CONTROL) {
            display_control_if_on(message);
        }
        return;
    case 32:
        if (id == UIENG_MSG_KEY_TIMER || id == UIENG_MSG_INPUT_CHANGE ||
            id == UIENG_MSG_PROGKEY_OVERRIDE) {
            ui_common_internal_message(message);
        }
        return;
    case 33:
        if (id == UIENG_MSG_KEY_EVENT && message->length >= sizeof(KeyEventMessage)) {
            ui_mode_notify(message);
        }
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Mode 2.

void ui_startwait_enter(void) {
    if ((ui_emerg_active() != 0 && ui_param_emergency_get() == 1) || ui_dual_display() == 1) {
        return;
    }
    if (ui_config_open() == 0) {
        // No configuration to read the indicator flag from: the indicators stay as they are.
        evlog_record_input(UI_EVLOG_STARTWAIT_NO_CONFIG, SYS_HERE(), UI_MODE_START_WAIT, 0);
        return;
    }
    if (ui_config_field(INDICATOR_FIELD, 1, 1) == 0) {
        ui_ind_suppress(1, 2);
    }
}

void ui_startwait_key(TaskMessage *key_event) {
    const auto *k = reinterpret_cast<const KeyEventMessage *>(key_event);
    switch (k->body.code) {
    case 23:
    case 24:
    case KEY_POWER_HOLD:
    case KEY_POWER_RELEASE:
    case KEY_POWER: ui_mode_key_base(key_event); return;
    default:
        if (k->body.extra == 0 && ui_power_confirm_check(k->body.code) == 0 &&
            k->body.kind == KEY_EVENT_PRESS) {
            ui_post_event_code6();
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// The power key.

void ui_power_key_held(void) {
    switch (ui_get_mode()) {
    case UI_MODE_START_WAIT:
    case UI_MODE_HOLD:
    case UI_MODE_OPERATION_START:
    case UI_MODE_STATE3:
    case UI_MODE_PROGRAMMING:
    case UI_MODE_STATE2: ui_enter_powerdown(); return;
    case UI_MODE_UNLOCK:
    case UI_MODE_NORMAL:
        if (ui_emerg_active() != 0 && ui_param_radio_kind_not_1() != 0) {
            ui_emerg_power_key();
        } else {
            ui_enter_powerdown();
        }
        return;
    default: return;  // 0, 1 and 10 to 13
    }
}

void ui_power_confirm_load(void) {
    g_power.confirm_key = NO_CONFIRM_KEY;
    g_power.confirm_state = CONFIRM_NONE;
    switch (ui_config_field(CONFIRM_FIELD, 32, 0)) {  // 0 with database 2 closed
    case 1: g_power.confirm_key = 18; break;
    case 2: g_power.confirm_key = 19; break;
    default: break;
    }
    if (g_power.confirm_key != NO_CONFIRM_KEY) {
        g_power.confirm_state = CONFIRM_CONFIGURED;
    }
}

void ui_power_key_timer_start(void) {
    if (g_power.key_timer == nullptr) {
        g_power.key_timer = tmr_create_callback(key_timer_expired);
    }
    tmr_start(g_power.key_timer, KEY_HOLD_MS);
}

void ui_power_key_timer_stop(void) {
    if (g_power.key_timer != nullptr) {
        tmr_stop(g_power.key_timer);
    }
    if (g_power.confirm_state == CONFIRM_ARMED) {
        g_power.confirm_state = CONFIRM_CONFIGURED;
    }
}

u32 ui_power_confirm_check(u32 key) {
    if (key == g_power.confirm_key && g_power.confirm_state == CONFIRM_ARMED) {
        g_power.confirm_state = CONFIRM_STARTED;
        ui_enter_powerdown();
    }
    return g_power.confirm_state == CONFIRM_STARTED ? 1 : 0;
}

u32 ui_power_confirm_configured(void) { return g_power.confirm_state != CONFIRM_NONE ? 1 : 0; }

u32 ui_power_confirm_state_get(void) { return g_power.confirm_state; }
