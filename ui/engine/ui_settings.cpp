// ui/engine/ui_settings.cpp
#include "ui/engine/ui_settings.h"

#include <initializer_list>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_panel.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/status_bar.h"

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
constexpr MessageId UI_MSG_SETTING_CHANGE = uimsg_1ca1::ID;
constexpr MessageId UI_MSG_SETTINGS_REPORT = uimsg_1c6e::ID;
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

// The five items are written on a change, at most once a minute each, and at power-down through
// the flush; a value that cannot be written yet is held, not lost.
u8 g_held_91[4];
u8 g_held_92[1];
u8 g_held_93[4];
u8 g_held_a[1];
u8 g_held_b[1];
NvSpacedItem g_nv_91{UI_NV_SETTING_91, 4, g_held_91, TASK_UIMMI_ENGINE};
NvSpacedItem g_nv_92{UI_NV_SETTING_92, 1, g_held_92, TASK_UIMMI_ENGINE};
NvSpacedItem g_nv_93{UI_NV_SETTING_93, 4, g_held_93, TASK_UIMMI_ENGINE};
NvSpacedItem g_nv_a{UI_NV_SETTING_A, 1, g_held_a, TASK_UIMMI_ENGINE};
NvSpacedItem g_nv_b{UI_NV_SETTING_B, 1, g_held_b, TASK_UIMMI_ENGINE};
bool g_nv_registered = false;

// The NV item's stored value (4 bytes big-endian), or its configuration default when the item
// holds none.
u32 stored_u32(const NvSpacedItem *item, u32 field, u8 width, u32 closed) {
    u8 b[4] = {};
    if (nvdefer_spaced_read(item, b) == 1) {
        return be32_get(b);
    }
    return ui_config_field(field, width, closed);
}

u8 stored_u8(const NvSpacedItem *item, u32 field, u8 width, u8 closed) {
    u8 v = 0;
    if (nvdefer_spaced_read(item, &v) == 1) {
        return v;
    }
    return ui_config_field(field, width, closed) != 0 ? 1 : 0;
}


void nv_flush(void) {
    for (NvSpacedItem *i : {&g_nv_91, &g_nv_92, &g_nv_93, &g_nv_a, &g_nv_b}) {
        nvdefer_spaced_flush(i);
    }
}

void store(NvSpacedItem *item, u32 value) {
    if (!g_nv_registered) {
        g_nv_registered = true;
        nvdefer_register(nv_flush);
    }
    u8 b[4] = {};
    if (item->length == 4) {
        be32_put(b, value);
    } else {
        b[0] = static_cast<u8>(value);
    }
    nvdefer_spaced_write(item, b);
}

void out_of_range(u32 what, u32 value) {
    evlog_record(UI_SETTINGS_EVLOG_RANGE, SYS_HERE(), what, value);
}

}  // namespace

void ui_setting91_load(void) {
    g_settings.s91 = stored_u32(&g_nv_91, FIELD_91, 32, 0);
    g_settings.ready = 1;
}

void ui_setting92_93_load(void) {
    g_settings.s93_stored = stored_u32(&g_nv_93, FIELD_93, 32, 0);
    g_settings.s93 = g_settings.s93_stored == 2 ? g_settings.s91 : g_settings.s93_stored;
    UiPostEvent(g_settings.s93 == 1 ? 1 : 0, 41, 1);
    UiPostEvent(g_settings.s93 == 0 ? 1 : 0, 42, 1);
    g_settings.s92 = stored_u8(&g_nv_92, FIELD_92, 16, 1);
    UiPostEvent(g_settings.s92, 39, 1);
}

// The start-up parameters that may force A and B are not kept by this system: the NV item (or
// its default) decides. Reason 2: silent, no notice, no NV write.
void ui_setting_a_load(void) { ui_setting_a_set(2, stored_u8(&g_nv_a, FIELD_A, 1, 0)); }
void ui_setting_b_load(void) {
    ui_setting_b_set(1, 2, stored_u8(&g_nv_b, FIELD_B, 1, 0));
}

namespace {
void report_93(u32 effective) {
    if (effective <= 1) {
        ui_send_setting_change(effective == 0 ? 8 : 9);
    } else {
        out_of_range(93, effective);
    }
}
}  // namespace

void ui_setting91_set(u32 v) {
    g_settings.s91 = v;
    if (v <= 1) {
        ui_send_setting_change(v == 0 ? 10 : 11);
    } else {
        out_of_range(91, v);
    }
    UiPostEvent(v == 1 ? 1 : 0, 24, 0);
    UiPostEvent(v == 0 ? 1 : 0, 25, 0);
    if (g_settings.s93_stored == 2) {
        g_settings.s93 = v;  // setting 93 follows
        report_93(v);
    }
    store(&g_nv_91, v);
}

void ui_setting91_toggle(void) { ui_setting91_set(g_settings.s91 == 0 ? 1 : 0); }

void ui_setting92_set(u8 v, u32 event_value) {
    if (g_settings.s92 == 0 && v == 1) {
        ShowTimedNotice(313);
    } else if (g_settings.s92 == 1 && v == 0) {
        ShowTimedNotice(326);
    }
    g_settings.s92 = v;
    ui_send_setting_change(v == 1 ? 6 : 7);
    UiPostEvent(v, 39, event_value);
    store(&g_nv_92, v);
}

void ui_setting92_toggle(void) { ui_setting92_set(g_settings.s92 == 0 ? 1 : 0, 0); }

void ui_setting93_set(u32 v) {
    g_settings.s93_stored = v;
    g_settings.s93 = v == 2 ? g_settings.s91 : v;
    report_93(g_settings.s93);
    UiPostEvent(g_settings.s93 == 1 ? 1 : 0, 41, 0);
    UiPostEvent(g_settings.s93 == 0 ? 1 : 0, 42, 0);
    store(&g_nv_93, v);
}

void ui_setting93_step(void) {
    if (g_settings.s93 > 1) {
        out_of_range(93, g_settings.s93);
        return;
    }
    ui_setting93_set(g_settings.s93 == 0 ? 1 : 0);
}

void ui_setting_a_set(u32 reason, u8 on) {
    on = on != 0 ? 1 : 0;
    g_settings.a = on;
    ui_send_setting_change(on != 0 ? 2 : 3);
    UiPostEvent(on, 22, reason != 1 ? 1 : 0);
    if (reason == 1) {
        ShowTimedNotice(on != 0 ? 103 : 104);
        store(&g_nv_a, on);
    }
    if (on != 0) {
        ui_lamp_on_by_position(2);
    } else {
        ui_lamp_off_by_position(2);
    }
}

void ui_setting_b_set(u8 from_load, u32 reason, u8 on) {
    on = on != 0 ? 1 : 0;
    g_settings.b = on;
    ui_send_setting_change(on != 0 ? 0 : 1);
    UiPostEvent(on, 20, reason != 1 ? 1 : 0);
    if (on != 0) {
        ui_lamp_on_by_position(1);
    } else {
        ui_lamp_off_by_position(1);
    }
    if (from_load == 0) {
        scr_status_bar_invalidate();
    }
    if (reason == 1) {
        ShowTimedNotice(on != 0 ? 118 : 119);
        store(&g_nv_b, on);
    }
}

void ui_setting_a_toggle(u32 reason) { ui_setting_a_set(reason, g_settings.a == 0 ? 1 : 0); }
void ui_setting_b_toggle(u32 reason) { ui_setting_b_set(0, reason, g_settings.b == 0 ? 1 : 0); }

void ui_settings_report(u8 node) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(UI_MSG_SETTINGS_REPORT, uimsg_1c6e::BYTES, node, 0, own, 0);
    u8 *b = reinterpret_cast<u8 *>(m);
    b[uimsg_1c6e::READY] = g_settings.ready;
    be32_put(b + uimsg_1c6e::SETTING_91, g_settings.s91 != 0 ? 1 : 0);
    b[uimsg_1c6e::SETTING_92] = g_settings.s92;
    be32_put(b + uimsg_1c6e::SETTING_93, g_settings.s93_stored <= 2 ? g_settings.s93_stored : 0);
    b[uimsg_1c6e::SETTING_A] = g_settings.a;
    b[uimsg_1c6e::SETTING_B] = g_settings.b;
    b[uimsg_1c6e::KEY24_UP] = static_cast<u8>(ui_key24_last_up());
    u8 current = 0;
    b[uimsg_1c6e::CURRENT_HEAD] = ui_current_head_node(&current) != 0 && current == node ? 1 : 0;
    msg_send(TASK_PERS, UI_MSG_SETTINGS_REPORT, m);
}

void ui_settings_reset_for_tests(void) {
    g_settings = Settings{};
    for (NvSpacedItem *i : {&g_nv_91, &g_nv_92, &g_nv_93, &g_nv_a, &g_nv_b}) {
        i->pending = false;
        i->written = false;
        i->last_ms = 0;
    }
    g_nv_registered = false;
}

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
    TaskMessage *m = uimsg_heap_new(UI_MSG_SETTING_CHANGE, uimsg_1ca1::BYTES, own, 0, own, 0);
    uimsg_put32(reinterpret_cast<u8 *>(m) + uimsg_1ca1::CODE, code);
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

void ui_engine_hold(u8 on) {
    if (ui_head_kind(ui_current_head()) == 1) {
        return;
    }
    if (on != 0) {
        ui_dual_display_quiet();
    } else {
        ui_dual_display_resume();
    }
}

u32 ui_power_off_presentation(void) {
    ui_ind_clear_all();
    uisvc_backlight_auto_off();
    UiPostEvent(1, 14, 0);
    return 1;
}
