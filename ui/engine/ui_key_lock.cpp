// ui/engine/ui_key_lock.cpp
#include "ui/engine/ui_key_lock.h"

#include "hooks/fatal.h"
#include "storage/nv_store.h"
#include "runtime/task.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/screens/scr_dialogs.h"

namespace {

u32 g_lock = 0;
u8 g_nv_held[1];
NvSpacedItem g_nv{UI_KEY_LOCK_NV, 1, g_nv_held, TASK_UIMMI_ENGINE};
bool g_nv_registered = false;

void nv_flush(void) { nvdefer_spaced_flush(&g_nv); }

// A lock field; database 2 is open whenever keys reach the engine (our own start order).
u32 field(u32 id, u8 bits = 1) {
    if (ui_config_open() == 0) {
        fatal(UI_CONFIG_DB, id, SYS_HERE());
    }
    return ui_config_field(id, bits, 0);
}

u8 selector1_locks_out(void) { return ui_selector1_is_8_10_12(); }

}  // namespace

u32 ui_key_lock_mode(void) {
    if (g_lock == 0) {
        return 0;
    }
    return g_lock == UI_KEY_LOCK_USER ? 1 : 2;
}

u32 ui_key_lock_word(void) { return g_lock; }

void ui_key_lock_set_bits(u32 bits) {
    g_lock |= bits;
    ui_key_lock_apply();
}

void ui_key_lock_clear_bits(u32 bits) {
    g_lock &= ~bits;
    ui_key_lock_apply();
}

void ui_key_lock_apply(void) {
    switch (ui_key_lock_mode()) {
    case 0:
        uisvc_key_lock_a_set(0);
        uisvc_key_lock_b_set(0);
        break;
    case 1:
        uisvc_key_lock_a_set(field(UI_KEY_LOCK_F_LOCK_A) != 0 && selector1_locks_out() == 0 ? 1
                                                                                             : 0);
        uisvc_key_lock_b_set(field(UI_KEY_LOCK_F_LOCK_B) != 0 ? 1 : 0);
        break;
    default:
        uisvc_key_lock_a_set(1);
        uisvc_key_lock_b_set(1);
        break;
    }
}

namespace {
void user_set(u8 on, u8 announce, bool store) {
    const u32 old = ui_key_lock_mode();
    if (on != 0) {
        ui_key_lock_set_bits(UI_KEY_LOCK_USER);
    } else {
        ui_key_lock_clear_bits(UI_KEY_LOCK_USER);
    }
    // Written on a change, at most once a minute, and at power-down through the flush; a value
    // that cannot be written yet is held, not lost.
    if (store) {
        if (!g_nv_registered) {
            g_nv_registered = true;
            nvdefer_register(nv_flush);
        }
        const u8 value = on != 0 ? 1 : 0;
        nvdefer_spaced_write(&g_nv, &value);
    }
    const u32 mode = ui_key_lock_mode();
    if (mode != old && announce != 0 && ui_operational_get() != 0) {
        uisvc_backlight_wake(1);
        if (mode != 0) {
            ShowTimedNotice(284);
            UiPostEvent(1, 7, 0);
        } else {
            ShowTimedNotice(285);
            UiPostEvent(0, 7, 0);
            UiPostEvent(1, 8, 0);
        }
    }
}

}  // namespace

void ui_key_lock_user_set(u8 on, u8 announce) { user_set(on, announce, true); }

void ui_key_lock_toggle(void) {
    ui_key_lock_user_set((g_lock & UI_KEY_LOCK_USER) == 0 ? 1 : 0, 1);
}

void ui_key_lock_load(void) {
    if (selector1_locks_out() != 0) {
        return;
    }
    u8 value = 0;
    if (nvdefer_spaced_read(&g_nv, &value) != 1) {
        value = 0;
    }
    user_set(value != 0 ? 1 : 0, 1, false);  // the value NV holds is not written again
}

u8 ui_key_lock_blocks(u32 key, u8 value) {
    const u32 mode = ui_key_lock_mode();
    if (mode == 0) {
        return 0;
    }
    if (mode == 2) {
        return 1;
    }
    if (key >= 1 && key <= 12) {
        return field(UI_KEY_LOCK_F_1_12) != 0 ? 1 : 0;
    }
    if ((key >= 13 && key <= 16) || key == 28 || key == 29) {
        return field(UI_KEY_LOCK_F_13_16_28_29) != 0 ? 1 : 0;
    }
    if (key >= 17 && key <= 22) {
        return field(UI_KEY_LOCK_F_17 + (key - 17)) != 0 ? 1 : 0;
    }
    if (key != 23) {
        return 0;  // keys 24 to 27, key 0 and keys above 29
    }
    u32 id = 0;
    if (value == 0) {
        id = UI_KEY_LOCK_F_23_VALUE_0;
    } else if (value == 1 || value == 2) {
        id = UI_KEY_LOCK_F_23_VALUE_1_2;
    } else {
        return 0;
    }
    if (field(id) == 0) {
        return 0;
    }
    if (ui_radio_state_busy() != 0 && ui_call_mark_is_1() != 0) {
        return field(UI_KEY_LOCK_F_23_BUSY_CALL) == 0 ? 1 : 0;
    }
    return 1;
}

u8 ui_key_lock_exempt(u32 key) {
    if (ui_key_lock_mode() == 2 || ui_config_open() == 0) {
        return 0;
    }
    if (key == 13) {
        return ui_config_field(UI_KEY_LOCK_F_13_LATCH, 32, 0) == 18 ? 1 : 0;
    }
    if (key == 14) {
        return ui_config_field(UI_KEY_LOCK_F_14_LATCH, 1, 0) != 0 ? 1 : 0;
    }
    return 0;
}

void ui_key_lock_reset_for_tests(void) {
    g_lock = 0;
    g_nv = NvSpacedItem{UI_KEY_LOCK_NV, 1, g_nv_held, TASK_UIMMI_ENGINE};
}
