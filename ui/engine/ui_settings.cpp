// ui/engine/ui_settings.cpp
#include "ui/engine/ui_settings.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"

namespace {
struct Settings {
    u32 s91 = 0;
    u8 s92 = 1;
    u32 s93_stored = 0;
    u32 s93 = 0;
    u8 a = 0;
    u8 b = 0;
    u8 ready = 0;
    u8 cfg_a = 1;
    u8 cfg_b = 1;
};
Settings g_settings;
constexpr MessageId UI_MSG_SETTING_CHANGE = 0x1CA1;
constexpr u32 CHANGE_READY = 4;
constexpr u32 CHANGE_NOT_READY = 5;
constexpr u16 TONE_NOT_READY = 205;
}  // namespace

namespace {

constexpr u32 FIELD_91 = 0x22605;   // 32 bits
constexpr u32 FIELD_92 = 0x22606;   // 16 bits, not 0
constexpr u32 FIELD_93 = 0x22607;   // 32 bits
constexpr u32 FIELD_B = 0x22608;    // 1 bit
constexpr u32 FIELD_A = 0x22609;    // 1 bit
constexpr u32 FIELD_CFG_A = 0x25303;
constexpr u32 FIELD_CFG_B = 0x25302;

// The NV item's stored value, or its configuration default when the item holds none.
u32 stored_u32(u32 item, u32 field, u8 width, u32 closed) {
    u32 v = 0;
    if (nv_read(item, &v, sizeof v) == 1) {
        return v;
    }
    return ui_config_field(field, width, closed);
}

u8 stored_u8(u32 item, u32 field, u8 width, u8 closed) {
    u8 v = 0;
    if (nv_read(item, &v, sizeof v) == 1) {
        return v;
    }
    return ui_config_field(field, width, closed) != 0 ? 1 : 0;
}

// A and B at load: silent (no notice, no NV write).
void setting_a_apply(u8 on) {
    g_settings.a = on;
    ui_send_setting_change(on != 0 ? 2 : 3);
    UiPostEvent(on, 22, 1);
}

void setting_b_apply(u8 on) {
    g_settings.b = on;
    ui_send_setting_change(on != 0 ? 0 : 1);
    UiPostEvent(on, 20, 1);
}

}  // namespace

void ui_setting91_load(void) {
    g_settings.s91 = stored_u32(UI_NV_SETTING_91, FIELD_91, 32, 0);
    g_settings.ready = 1;
}

void ui_setting92_93_load(void) {
    g_settings.s93_stored = stored_u32(UI_NV_SETTING_93, FIELD_93, 32, 0);
    g_settings.s93 = g_settings.s93_stored == 2 ? g_settings.s91 : g_settings.s93_stored;
    UiPostEvent(g_settings.s93 == 1 ? 1 : 0, 41, 1);
    UiPostEvent(g_settings.s93 == 0 ? 1 : 0, 42, 1);
    g_settings.s92 = stored_u8(UI_NV_SETTING_92, FIELD_92, 16, 1);
    UiPostEvent(g_settings.s92, 39, 1);
}

// The start-up parameters that may force A and B are not kept by this system: the NV item (or
// its default) decides.
void ui_setting_a_load(void) { setting_a_apply(stored_u8(UI_NV_SETTING_A, FIELD_A, 1, 0)); }
void ui_setting_b_load(void) { setting_b_apply(stored_u8(UI_NV_SETTING_B, FIELD_B, 1, 0)); }

void ui_cfg_flags_load(void) {
    g_settings.cfg_a = ui_config_field(FIELD_CFG_A, 8, 1) != 0 ? 1 : 0;
    g_settings.cfg_b = ui_config_field(FIELD_CFG_B, 8, 1) != 0 ? 1 : 0;
}

u32 ui_setting91(void) { return g_settings.s91; }
u8 ui_setting92(void) { return g_settings.s92; }
u32 ui_setting93(void) { return g_settings.s93; }
u32 ui_setting93_stored(void) { return g_settings.s93_stored; }
u8 ui_setting_a(void) { return g_settings.a; }
u8 ui_setting_b(void) { return g_settings.b; }
u8 ui_ready(void) { return g_settings.ready; }
u8 ui_cfg_flag_a(void) { return g_settings.cfg_a; }
u8 ui_cfg_flag_b(void) { return g_settings.cfg_b; }

void ui_send_setting_change(u32 code) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(UI_MSG_SETTING_CHANGE, 16, own, 0, own, 0);
    uimsg_put32(reinterpret_cast<u8 *>(m) + 12, code);
    msg_send(TASK_PERS, UI_MSG_SETTING_CHANGE, m);
}

void ui_ready_set(void) {
    g_settings.ready = 1;
    ui_send_setting_change(CHANGE_READY);
}

void ui_ready_clear(void) {
    g_settings.ready = 0;
    ui_send_setting_change(CHANGE_NOT_READY);
    ui_tone_request(TONE_NOT_READY, 2);
}

void ui_dual_display_quiet(void) {
    ui_ready_clear();
    ui_events_disable();
    ui_ind_clear_all();
}

void ui_dual_display_resume(void) {
    ui_ready_set();
    ui_events_enable();
}

u32 ui_power_off_presentation(void) {
    ui_ind_clear_all();
    uisvc_backlight_auto_off();
    uisvc_powerdown_step();
    UiPostEvent(1, 14, 0);
    return 1;
}
