// ui/engine/ui_light.cpp: the backlight service: the mode (off, timed, on) and the level kept in
// NV items 90 and 89, the time-out of the timed mode, the events that hold the light on, the hold
// bits that keep it off, and the keypad, display and remote values handed to the outputs.
#include "ui/engine/ui_light.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_messages.h"

namespace {

constexpr u32 NO_LEVEL = 0xFFFF;
constexpr u32 MIN_TIMEOUT_MS = 1000;
constexpr u32 EVENT_LIGHT = 34;       // the UI event of the light switched on or off
constexpr u32 INDICATOR_LIGHT = 4;    // the status-bar indicator of a light mode that is not off
constexpr u32 NOTICE_LIGHT_ON = 3;    // the notice texts of the mode toggle
constexpr u32 NOTICE_LIGHT_OFF = 4;
constexpr u32 HOLD_KEEP_MODE = 4;     // a hold bit under which the time-out keeps the mode in force
constexpr u32 CODE_TIMED = 84;        // the mode menu's selection codes
constexpr u32 CODE_ON = 85;
constexpr u32 CODE_OFF = 1;

struct LightState {
    u8 active;
    u8 lit;
    u8 event_lighting;
    u8 key_lighting;
    u8 override_on;
    u32 timeout_ms;
    u16 event_count;
    u32 mode;
    u32 level;
    u32 pending_level;
    u8 pending_save;
    u32 min_level;
    u32 hold_bits;
    u32 keypad, display, remote;  // the values last computed
};
LightState g_light{};
Timer *g_timeout_timer;
Timer *g_second_timer;

// NV items 90 and 89 as spaced writers: on a change, at most once a minute each, and at
// power-down through the deferred writers' flush.
u8 g_nv_mode_held[4];
u8 g_nv_level_held[4];
NvSpacedItem g_nv_mode{UI_LIGHT_NV_MODE, 4, g_nv_mode_held, TASK_UIMMI_ENGINE};
NvSpacedItem g_nv_level{UI_LIGHT_NV_LEVEL, 4, g_nv_level_held, TASK_UIMMI_ENGINE};
bool g_nv_registered;

void nv_flush(void) {
    nvdefer_spaced_flush(&g_nv_mode);
    nvdefer_spaced_flush(&g_nv_level);
}

void nv_store(NvSpacedItem *item, u32 value) {
    if (!g_nv_registered) {
        g_nv_registered = true;
        nvdefer_register(nv_flush);
    }
    u8 b[4];
    be32_put(b, value);
    nvdefer_spaced_write(item, b);
}

// A stored item's value, the change held for it first; false when the item holds none.
bool nv_value(const NvSpacedItem *item, u32 *out) {
    u8 b[4] = {};
    const bool stored = nvdefer_spaced_read(item, b) == 1;
    *out = be32_get(b);
    return stored;
}

void output(void) {
    uisvc_set_keypad_backlight(g_light.keypad);
    if (!(scr_display_is_colour() != 0 && scr_display_present() == 0)) {
        uisvc_set_backlight(g_light.display);
    }
    uisvc_backlight_remote_hook(g_light.remote & 0xFF);
}

void timeout_run(void *) { ui_light_on_timeout(); }
void timeout_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, timeout_run); }
void second_run(void *) { ui_light_apply_display_call(); }
void second_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, second_run); }

void stop_timers(void) {
    if (g_timeout_timer != nullptr) {
        tmr_stop(g_timeout_timer);
    }
    if (g_second_timer != nullptr) {
        tmr_stop(g_second_timer);
    }
}

}  // namespace

void ui_light_apply_levels(u32 lit, u32 level, u32 hold) {
    if (hold != 0 || lit == 0) {
        g_light.keypad = 0;
        g_light.display = 0;
        g_light.remote = 3;
    } else if (level == 1 || level == 3) {
        g_light.keypad = g_light.display = g_light.remote = level;
    } else if (level == 0) {
        evlog_record(UI_LIGHT_EVLOG_LEVEL_0, SYS_HERE(), 0, 0);
        g_light.keypad = 0;
        g_light.display = 0;
        g_light.remote = 3;
    } else {
        g_light.keypad = g_light.display = g_light.remote = 2;
    }
    output();
}

void ui_light_set_lit(u32 lit) {
    g_light.lit = lit != 0 ? 1 : 0;
    if (g_light.override_on == 0) {
        ui_light_apply_levels(g_light.lit, g_light.level, g_light.hold_bits);
    }
}

void ui_light_init(void) {
    stop_timers();
    g_light = LightState{};
    if (ui_config_open() != 0) {
        u32 mode = 0;
        if (!nv_value(&g_nv_mode, &mode)) {
            mode = ui_config_field(UI_LIGHT_FIELD_MODE, 32, 0);
            nv_store(&g_nv_mode, mode);
        }
        g_light.mode = mode;
        g_light.event_lighting = ui_config_field(UI_LIGHT_FIELD_EVENT_LIGHTING, 1, 0) != 0 ? 1 : 0;
        g_light.key_lighting = ui_config_field(UI_LIGHT_FIELD_KEY_LIGHTING, 1, 0) != 0 ? 1 : 0;
        u32 level = 0;
        if (!nv_value(&g_nv_level, &level)) {
            level = ui_config_field(UI_LIGHT_FIELD_LEVEL, 32, 1);
            if (level == 0) {
                level = 1;
            }
        }
        g_light.level = level;
        const u32 seconds = ui_config_field(UI_LIGHT_FIELD_TIMEOUT, 32, 0);
        g_light.timeout_ms = seconds <= 0xFFFFFFFFu / 1000 && seconds * 1000 >= MIN_TIMEOUT_MS
                                 ? seconds * 1000
                                 : MIN_TIMEOUT_MS;
    } else {
        g_light.level = 2;
        g_light.timeout_ms = MIN_TIMEOUT_MS;
    }
    g_light.pending_level = NO_LEVEL;
    if (g_light.mode == UI_LIGHT_TIMED) {
        g_light.event_lighting = 1;
    }
    g_light.min_level = 1;
    g_light.lit = 1;
    if (g_timeout_timer == nullptr || tmr_is_valid(g_timeout_timer) == 0) {
        g_timeout_timer = tmr_create_callback(timeout_expired);
    }
    if (g_second_timer == nullptr || tmr_is_valid(g_second_timer) == 0) {
        g_second_timer = tmr_create_callback(second_expired);
    }
}

void ui_light_start(void) {
    g_light.active = 1;
    if (g_light.mode != UI_LIGHT_OFF) {
        UiPostEvent(1, EVENT_LIGHT, 1);
        ui_indicator_on(INDICATOR_LIGHT);
    }
    if (g_light.mode == UI_LIGHT_ON) {
        ui_light_set_lit(1);
    } else if (g_light.mode == UI_LIGHT_TIMED) {
        ui_light_restart(1);
    } else {
        ui_light_set_lit(0);
    }
    if (g_light.pending_level != NO_LEVEL) {
        const u32 level = g_light.pending_level;
        g_light.pending_level = NO_LEVEL;
        ui_light_set_level(level, g_light.pending_save);
    }
}

void ui_light_stop(void) {
    if (g_light.active == 0) {
        return;
    }
    g_light.active = 0;
    stop_timers();
    ui_light_set_lit(0);
}

u8 ui_light_active(void) { return g_light.active; }

void ui_backlight_step_kick(void) {
    if (g_light.active != 0 && g_second_timer != nullptr && tmr_is_valid(g_second_timer) != 0) {
        tmr_start(g_second_timer, UI_LIGHT_STEP_MS);
    }
}
u8 ui_light_lit(void) { return g_light.lit; }

void ui_light_set_mode(u32 mode) {
    if (g_timeout_timer != nullptr) {
        tmr_stop(g_timeout_timer);
    }
    g_light.mode = mode;
    if (mode == UI_LIGHT_TIMED) {
        ui_light_restart(1);
        ui_indicator_on(INDICATOR_LIGHT);
    } else if (mode == UI_LIGHT_OFF) {
        ui_light_set_lit(0);
        ui_indicator_off(INDICATOR_LIGHT);
    } else if (mode == UI_LIGHT_ON) {
        ui_light_set_lit(1);
        ui_indicator_on(INDICATOR_LIGHT);
    }
    nv_store(&g_nv_mode, mode);
}

void ui_light_toggle_mode(u32 mode) {
    if (mode == 0) {
        mode = UI_LIGHT_ON;
    }
    if (g_light.active == 0) {
        return;
    }
    if (g_light.mode == mode) {
        ui_light_set_mode(UI_LIGHT_OFF);
        UiPostEvent(0, EVENT_LIGHT, 0);
        ShowTimedNotice(NOTICE_LIGHT_OFF);
    } else {
        ui_light_set_mode(mode);
        UiPostEvent(1, EVENT_LIGHT, 0);
        ShowTimedNotice(NOTICE_LIGHT_ON);
    }
}

void ui_light_select_mode(u32 code) {
    ui_light_set_mode(code == CODE_TIMED ? UI_LIGHT_TIMED : code == CODE_ON ? UI_LIGHT_ON : UI_LIGHT_OFF);
}

u32 ui_light_mode_code(void) {
    return g_light.mode == UI_LIGHT_TIMED ? CODE_TIMED : g_light.mode == UI_LIGHT_ON ? CODE_ON : CODE_OFF;
}

u32 ui_light_mode(void) { return g_light.mode; }
u32 ui_light_level(void) { return g_light.level; }
u32 ui_light_min_level(void) { return g_light.min_level; }
u32 ui_light_timeout_ms(void) { return g_light.timeout_ms; }
u32 ui_light_hold_bits(void) { return g_light.hold_bits; }

void ui_light_values(u32 *keypad, u32 *display, u32 *remote) {
    *keypad = g_light.keypad;
    *display = g_light.display;
    *remote = g_light.remote;
}

u32 ui_light_set_level(u32 level, u8 save) {
    if (g_light.active == 0) {
        g_light.pending_level = level;
        g_light.pending_save = save;
        return 0;
    }
    if (level == 0) {
        level = 1;
    }
    g_light.level = level > g_light.min_level ? level : g_light.min_level;
    if (g_light.lit != 0) {
        ui_light_set_lit(1);
    }
    if (save != 0) {
        nv_store(&g_nv_level, g_light.level);
    }
    return 1;
}

void ui_light_restart(u32 light) {
    if (g_light.active == 0 || g_light.mode != UI_LIGHT_TIMED) {
        return;
    }
    if (light != 0) {
        ui_light_set_lit(1);
    }
    tmr_start(g_timeout_timer, g_light.timeout_ms);
}

void ui_light_timed_restart(void) {
    if (g_light.active == 0 || g_light.mode == UI_LIGHT_ON) {
        return;
    }
    g_light.mode = UI_LIGHT_TIMED;
    ui_light_restart(1);
}

void ui_light_wake(void) { ui_light_restart(g_light.event_lighting); }

void ui_light_wake_if_enabled(void) {
    if (g_light.event_lighting != 0) {
        ui_light_wake();
    }
}

u8 ui_light_event_lighting(void) { return g_light.event_lighting; }

void ui_light_event_on(void) {
    if (g_light.active == 0) {
        return;
    }
    if (g_light.event_count != 0xFFFF) {
        ++g_light.event_count;
    }
    if (g_light.mode == UI_LIGHT_TIMED) {
        ui_light_set_lit(1);
    }
}

void ui_light_event_off(void) {
    if (g_light.active == 0) {
        return;
    }
    if (g_light.event_count != 0) {
        --g_light.event_count;
    }
    if (g_light.event_count == 0) {
        ui_light_wake();
    }
}

void ui_light_key_event(u32 pressed) {
    if (g_light.key_lighting == 0) {
        return;
    }
    if (pressed != 0) {
        ui_light_event_on();
    } else {
        ui_light_event_off();
    }
}

void ui_light_force_on(void) {
    if (g_light.active == 0) {
        return;
    }
    g_light.mode = UI_LIGHT_ON;
    if (g_timeout_timer != nullptr) {
        tmr_stop(g_timeout_timer);
    }
    ui_light_set_lit(1);
}

void ui_light_suspend_timed(u32 bits) {
    if (g_light.mode == UI_LIGHT_TIMED) {
        g_light.hold_bits |= bits;
        g_light.mode = UI_LIGHT_OFF;
        stop_timers();
    }
    if (g_light.mode != UI_LIGHT_ON) {
        ui_light_set_lit(0);
    }
}

void ui_light_hold(u32 bits) {
    g_light.hold_bits |= bits;
    ui_light_set_lit(0);
}

void ui_light_release(u32 bits, u32 relight) {
    g_light.hold_bits &= ~bits;
    ui_light_set_lit(relight != 0 || g_light.mode != UI_LIGHT_OFF ? 1 : 0);
    if (relight != 0) {
        ui_light_restart(1);
    }
}

void ui_light_override(u32 level) {
    g_light.override_on = 1;
    ui_light_apply_levels(g_light.lit, level, 0);
}

void ui_light_override_end(void) {
    g_light.override_on = 0;
    ui_light_apply_levels(g_light.lit, g_light.level, g_light.hold_bits);
}

void ui_light_reapply_keypad(void) {
    if (g_light.active != 0) {
        uisvc_set_keypad_backlight(g_light.keypad);
    }
}

void ui_light_on_timeout(void) {
    if ((g_light.hold_bits & HOLD_KEEP_MODE) == 0) {
        u32 stored = 0;
        if (nv_value(&g_nv_mode, &stored) && stored != g_light.mode) {
            g_light.mode = stored;
        }
    }
    if (g_light.event_count == 0 && g_light.mode != UI_LIGHT_ON) {
        ui_light_set_lit(0);
    }
}

void ui_light_apply_display_call(void) {
    if (g_light.override_on == 0) {
        ui_light_apply_levels(g_light.lit, g_light.level, g_light.hold_bits);
    }
}

// ---------------------------------------------------------------------------------------------
// The panel services' backlight operations, by role.

void uisvc_backlight_auto_on(void) {
    if (g_light.active == 0) {
        ui_light_start();
    }
}
void uisvc_backlight_always_on(void) { ui_light_force_on(); }
void uisvc_backlight_wake(u8 on) { ui_light_restart(on); }
u8 uisvc_backlight_auto_flag(void) { return g_light.event_lighting; }
void uisvc_backlight_restart(void) { ui_light_restart(g_light.event_lighting); }
void uisvc_backlight_hold(void) { ui_light_event_on(); }
void uisvc_backlight_release(void) { ui_light_event_off(); }
void uisvc_backlight_force_off(u8 bits) { ui_light_suspend_timed(bits); }
void uisvc_backlight_auto_off(void) { ui_light_stop(); }

u16 ui_light_event_count(void) { return g_light.event_count; }

void ui_light_reset_for_tests(void) {
    stop_timers();
    g_light = LightState{};
    g_nv_mode = NvSpacedItem{UI_LIGHT_NV_MODE, 4, g_nv_mode_held, TASK_UIMMI_ENGINE};
    g_nv_level = NvSpacedItem{UI_LIGHT_NV_LEVEL, 4, g_nv_level_held, TASK_UIMMI_ENGINE};
    g_nv_registered = false;
    g_timeout_timer = nullptr;
    g_second_timer = nullptr;
}
