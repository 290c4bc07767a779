// ui/engine/ui_engine.cpp
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_engine.h"

#include "ui/engine/ui_keys.h"

#include <array>

#include "hooks/fatal.h"
#include "ui/engine/ui_activity.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_preview.h"
#include "ui/engine/uimsg_send.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_key_table.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/ui_notice_texts.h"
#include "ui/engine/uisvc_selector.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_modes.h"

namespace {

// The mode table, by mode number. Modes 3 and 13 are never entered in this system (the delayed
// start is fixed off, and the unit always has its radio body), but their rows are kept.
constexpr UiModeRow MODE_TABLE[UI_MODE_COUNT] = {
    /* 0 start-up        */ {ui_startup_enter, ui_startup_leave, ui_mode_key_base,
                             ui_mode_message_base},
    /* 1 power-down      */ {ui_powerdown_enter, ui_powerdown_leave, ui_mode_key_base,
                             ui_powerdown_message},
    /* 2 start wait      */ {ui_startwait_enter, nullptr, ui_startwait_key, ui_mode_message_base},
    /* 3 hold            */ {ui_hold_enter, ui_hold_leave, ui_mode_key_base, ui_mode_message_base},
    /* 4 operation start */ {ui_opstart_enter, nullptr, ui_opstart_key,
                             ui_mode_message_operational},
    /* 5 unlock          */ {ui_unlock_enter, ui_unlock_leave, ui_unlock_key,
                             ui_mode_message_operational},
    /* 6 normal          */ {ui_normal_enter, nullptr, ui_normal_key, ui_mode_message_operational},
    /* 7 state-3         */ {ui_state3_enter, ui_state3_leave, ui_state3_key, ui_state3_message},
    /* 8 programming     */ {ui_prog_enter, ui_prog_leave, ui_mode_key_base, ui_mode_message_base},
    /* 9 state-2         */ {ui_state2_enter, ui_state2_leave, ui_mode_key_base,
                             ui_mode_message_base},
    /* 10 shutdown       */ {ui_shutdown_enter, nullptr, nullptr, ui_mode_message_base},
    /* 11 halt           */ {ui_halt_enter, nullptr, nullptr, ui_halt_message},
    /* 12 off            */ {nullptr, nullptr, ui_off_key, ui_off_message},
    /* 13 detached       */ {ui_detached_enter, nullptr, nullptr, ui_detached_message},
};

struct Engine {
    u32 mode = UI_MODE_STARTUP;
    std::array<u8, UI_KEY_COUNT> pressed{};
    u8 inhibit_a = 0;
    u8 inhibit_b = 0;
    u32 suspend_reasons = 0;  // UI_SUSPEND_REASON_* bits
    const UiModeRow *table = MODE_TABLE;
    UiModeOp feature_requests_reset = nullptr;  // the radio features' request table (system/)
    UiFeatureRequestFn feature_request = nullptr;  // its update step (system/)
};
Engine g_engine;

const UiModeRow &row(u32 mode) {
    if (mode >= UI_MODE_COUNT) {
        fatal(mode, UI_MODE_COUNT, SYS_HERE());
    }
    return g_engine.table[mode];
}

void run(UiModeOp op) {
    if (op != nullptr) {
        op();
    }
}

u32 key_index(u32 key) {
    if (key >= UI_KEY_COUNT) {
        fatal(key, UI_KEY_COUNT, SYS_HERE());
    }
    return key;
}

}  // namespace

void ui_engine_init(void) {
    g_engine.mode = UI_MODE_STARTUP;
    g_engine.suspend_reasons = 0;
    uisvc_mirrors_reset();
    ui_call_init();
    ui_preview_init();
    uimsg_send_1c71_reset();
    ui_activity_reset();
    ui_keys_init();
    ui_events_start();
    ui_head_indicators_reset();
    uisvc_notice_flag_reset();
    uisvc_selectors_init();  // the board's two selector descriptors
    ui_cfg_flags_load();
    ui_light_init();  // the backlight settings: NV items 89, 90, fields 0x22601, 0x22618, 0x22619
    ui_power_init();
    ui_unlock_init();
    run(row(g_engine.mode).enter);
    ui_keys_reset_flags();
    if (g_engine.feature_requests_reset != nullptr) {
        g_engine.feature_requests_reset();
    }
}

void ui_set_feature_requests_reset(UiModeOp reset) { g_engine.feature_requests_reset = reset; }
void ui_set_feature_request_handler(UiFeatureRequestFn handler) { g_engine.feature_request = handler; }

void ui_feature_request(const TaskMessage *message) {
    if (g_engine.feature_request != nullptr) {
        g_engine.feature_request(message);
    }
}

void ui_engine_handle_message(TaskMessage *message) {
    const UiModeMsgOp op = row(g_engine.mode).message;
    if (op != nullptr) {
        op(message);
    }
}

void ui_set_mode(u32 mode, u32 skip_leave) {
    if (mode >= UI_MODE_COUNT) {
        fatal(mode, UI_MODE_COUNT, SYS_HERE());
    }
    if (mode == g_engine.mode) {
        return;
    }
    if (skip_leave == 0) {
        run(row(g_engine.mode).leave);
    }
    g_engine.mode = mode;
    run(row(mode).enter);
}

u32 ui_get_mode(void) { return __atomic_load_n(&g_engine.mode, __ATOMIC_RELAXED); }


void ui_mode_notify(TaskMessage *key_event) {
    ui_key_bookkeeping(key_event);
    const UiModeMsgOp op = row(g_engine.mode).notify;
    if (op != nullptr) {
        op(key_event);
    }
}

const UiModeRow *ui_mode_row(u32 mode) { return &row(mode); }

void ui_pressed_keys_clear(void) { g_engine.pressed.fill(0); }
u8 ui_pressed_key(u32 key) { return g_engine.pressed[key_index(key)]; }
void ui_pressed_key_set(u32 key) { g_engine.pressed[key_index(key)] = 1; }

void ui_inhibit_a_set(u8 bits) { g_engine.inhibit_a |= bits; }
void ui_inhibit_a_clear(u8 bits) { g_engine.inhibit_a &= static_cast<u8>(~bits); }
u32 ui_inhibit_a_allows(u8 bits) { return (g_engine.inhibit_a & bits) == 0 ? 1 : 0; }
void ui_inhibit_b_set(u8 bits) { g_engine.inhibit_b |= bits; }
void ui_inhibit_b_clear(u8 bits) { g_engine.inhibit_b &= static_cast<u8>(~bits); }
u32 ui_inhibit_b_allows(u8 bits) { return (g_engine.inhibit_b & bits) == 0 ? 1 : 0; }
void ui_inhibit_clear_all(void) {
    g_engine.inhibit_a = 0;
    g_engine.inhibit_b = 0;
}

void ui_mode_table_override(const UiModeRow *rows) {
    g_engine.table = rows != nullptr ? rows : MODE_TABLE;
}

void ui_mode_set_for_tests(u32 mode) {
    if (mode >= UI_MODE_COUNT) {
        fatal(mode, UI_MODE_COUNT, SYS_HERE());
    }
    g_engine.mode = mode;
}

void ui_suspend_event(u32 event) {
    switch (event) {
    case 1:
    case 6: g_engine.suspend_reasons |= UI_SUSPEND_REASON_A; break;
    case 3: g_engine.suspend_reasons |= UI_SUSPEND_REASON_B; break;
    case 2:
    case 5: g_engine.suspend_reasons &= ~(UI_SUSPEND_REASON_A | UI_SUSPEND_REASON_B); break;
    default: break;  // 0, 4 and 7 to 9 change no reason; values above 9 are ignored
    }
}
u32 ui_suspend_reasons(void) { return g_engine.suspend_reasons; }
u8 ui_suspended(void) { return g_engine.suspend_reasons != 0 ? 1 : 0; }
