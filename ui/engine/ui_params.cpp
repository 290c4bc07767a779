// ui/engine/ui_params.cpp
#include "ui/engine/ui_params.h"

#include "ui/engine/ui_head_vann.h"
#include "ui/engine/uisvc_clock.h"

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "storage/loader.h"
#include "storage/nv_store.h"
#include "ui/engine/ui_alerts.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_keys.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_low.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/uimsg_head.h"

namespace {

struct Params {
    u32 radio_kind = 0;
    u8 radio_kind_set = 0;
    u32 emergency = 0;
    u32 display_mode = 0;
    u32 unlock_enabled = 0;
    u8 head_only = 0;
    u8 op_flag = 0;
    u32 op_value = 0;
    u8 ack_requested = 0;
    u8 display_mode_memory = 0;
    u8 resumed = 0;  // the first report's word 28 was 0
    u32 start_mode = 0;  // 0x8406's start mode
};
Params g_params;

void take_parameters(const TaskMessage *message);

}  // namespace

void ui_on_startup_report(const TaskMessage *message) {
    const u8 node = uimsg_src_node(message);
    const u32 radio_kind = uimsg_u32(message, 12);
    ui_head_attach(board_platform_slot(node), radio_kind, uimsg_u8(message, 32));
    ui_events_enable();
    ui_ack_startup(uimsg_u32(message, 24));
    if (ui_startup_params_received_get() == 0) {
        take_parameters(message);
    }
    u8 index = 0;
    if (ui_head_from_node(node, &index) == 0 || ui_head_valid(index) == 0) {
        evlog_record(UI_EVLOG_HEAD_INVALID, SYS_HERE(), node, index);
    }
    ui_send_product_code(node);
}

namespace {

void take_parameters(const TaskMessage *message) {
    const u32 radio_kind = uimsg_u32(message, 12);
    ui_startup_params_received_set();
    g_params.emergency = uimsg_u32(message, 16);
    ui_param_radio_kind_store(radio_kind);
    g_params.display_mode = uimsg_u32(message, 20);
    if (g_params.display_mode != 0) {
        ui_display_mode_memory_load();
    }
    g_params.unlock_enabled = uimsg_u32(message, 28);
    g_params.head_only = g_params.unlock_enabled == 0 ? 1 : 0;
    g_params.resumed = g_params.unlock_enabled == 0 ? 1 : 0;
    ui_emerg_preset_set(g_params.emergency);
    uisvc_clock_set_invalid_signalled(uimsg_u8(message, 33));
    if (radio_kind > 5) {
        evlog_record(UI_EVLOG_RADIO_KIND_RANGE, SYS_HERE(), radio_kind, uimsg_src_node(message));
    }
    if (ui_get_mode() == UI_MODE_STARTUP) {
        ui_request_mode(radio_kind >= 3 && radio_kind <= 5 ? 0U : u32{UI_MODE_START_WAIT});
    }
}

// The current head's operating state is not 6 (a head without a state record reads 5, as one
// that has not reported yet).
bool head_allows_two_displays(void) {
    return ui_param_radio_kind_get() == 2 && ui_hs_operating_state(ui_current_head()) != 6;
}

void switch_to_two_displays(void) {
    ui_display_mode_memory_set(1);
    uisvc_backlight_auto_off();
    scr_dual_display_start();
    ui_dual_display_quiet();
    scr_second_display_refresh();
}

}  // namespace

void ui_on_startup_info(const TaskMessage *message) {
    if (message->length < sizeof(UiStartupInfo)) {
        return;
    }
    const auto *info = reinterpret_cast<const UiStartupInfo *>(message);  // an engine message
    g_params.start_mode = info->start_mode;
    switch (info->start_mode) {
    case UI_START_HALT:
        ui_prog_reason_set(board_platform_slot(board_local_platform()), info->reason, 1);
        break;
    case UI_START_LOADER:
        sys_restart_to_loader();
    default:
        break;
    }
}

void ui_ack_startup(u32 request) {
    if (request == 1) {
        g_params.ack_requested = 1;
    }
    if (g_params.ack_requested == 0) {
        return;
    }
    UiMessageBuf<UIMSG_HEAD_BYTES> m(UI_MSG_STARTUP_ACK);
    m.address(board_local_platform(), board_local_sub_id(), board_local_platform(),
              board_local_sub_id());
    msg_send_copy(TASK_UILOW, m.msg());
}

// The start-up report's parameters are taken once per start; a test that starts a new engine in
// the same process forgets them.
void ui_params_reset_for_tests(void) { g_params = Params{}; }

// The start resumed an earlier operation: the first start-up report's word 28 was 0.
u8 ui_start_resumed(void) { return g_params.resumed; }

u32 ui_param_radio_kind_get(void) { return g_params.radio_kind; }
void ui_param_radio_kind_store(u32 v) {
    g_params.radio_kind = v;
    g_params.radio_kind_set = 1;
}
u32 ui_param_radio_kind_not_1(void) { return g_params.radio_kind != 1 ? 1 : 0; }
u32 ui_param_radio_kind_is_2(void) {
    if (g_params.radio_kind_set == 0) {
        evlog_record(UI_EVLOG_RADIO_KIND_UNSET, SYS_HERE(), g_params.radio_kind, 0);
    }
    return g_params.radio_kind == 2 ? 1 : 0;
}
u32 ui_param_emergency_get(void) { return g_params.emergency; }
u32 ui_param_display_mode_is_2(void) { return g_params.display_mode == 2 ? 1 : 0; }
u8 ui_dual_display(void) {
    return g_params.display_mode == 2 && g_params.radio_kind == 2 ? g_params.display_mode_memory
                                                                  : 0;
}
u32 ui_param_unlock_enabled_get(void) { return g_params.unlock_enabled; }
void ui_param_unlock_enabled_mark(void) { g_params.unlock_enabled = 1; }
u8 ui_param_head_only_get(void) { return g_params.head_only; }
u8 ui_param_op_flag_get(void) { return g_params.op_flag; }
void ui_param_op_flag_set(u8 v) { g_params.op_flag = v; }
void ui_param_op_value_set(u32 v) { g_params.op_value = v; }
u32 ui_param_op_value_test(void) {
    const u32 v = g_params.op_value;
    return v == 1 || v == 2 || v == 6 || v == 7 || v == 9 ? 1 : 0;
}


void ui_param_display_mode_set(u32 v) {
    g_params.display_mode = v;
    if (v == 0 && g_params.display_mode_memory != 0) {
        ui_display_mode_memory_set(0);
    }
}

void ui_display_mode_memory_load(void) {
    u8 v = 0;
    nv_read(UI_NV_DISPLAY_MODE_MEMORY, &v, sizeof v);
    g_params.display_mode_memory = v;
}

void ui_display_mode_memory_set(u8 v) {
    if (!nv_begin()) {
        evlog_record(UI_EVLOG_NV86_NOT_WRITTEN, SYS_HERE(), v, g_params.display_mode_memory);
        return;
    }
    g_params.display_mode_memory = v;
    nv_write(UI_NV_DISPLAY_MODE_MEMORY, &v, sizeof v);
    nv_end(nullptr);
}

u8 ui_display_mode_memory_get(void) { return g_params.display_mode_memory; }

void ui_display_mode_request(u32 mode) {
    switch (mode) {
    case 1:
        ui_param_display_mode_set(1);
        if (ui_emerg_active() != 0) {
            evlog_record(UI_EVLOG_DISPLAY_1_EMERGENCY, SYS_HERE(), mode, 0);
        }
        ui_alert_0_136();
        break;
    case 2:
        ui_param_display_mode_set(2);
        if (ui_emerg_active() != 0) {
            evlog_record(UI_EVLOG_DISPLAY_2_EMERGENCY, SYS_HERE(), mode, 0);
        }
        if (head_allows_two_displays()) {
            switch_to_two_displays();
        } else {
            ui_alert_0_109();
        }
        break;
    default: ui_param_display_mode_set(0); break;
    }
}

void ui_display_mode_restore(void) {
    const u8 remembered = g_params.display_mode_memory;
    ui_param_display_mode_set(0);
    if (head_allows_two_displays()) {
        scr_single_display();
        ui_selectors_reevaluate_1();
        return;
    }
    if (remembered != 0) {
        ui_dual_display_resume();
        uisvc_backlight_auto_on();
        scr_single_display_restart();
    }
    ui_alert_2_108();
    ui_selectors_reevaluate_1();
}

u32 ui_start_mode_get(void) { return g_params.start_mode; }
