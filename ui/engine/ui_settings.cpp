// ui/engine/ui_settings.cpp
#include "ui/engine/ui_settings.h"

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/uimsg_head.h"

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

// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_setting91_load(void) { g_settings.ready = 1; }
// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_setting92_93_load(void) {}
// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_setting_a_load(void) {}
// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_setting_b_load(void) {}
// MINIMAL BODY until the user settings are built: the defaults of a closed database.
void ui_cfg_flags_load(void) {}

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
