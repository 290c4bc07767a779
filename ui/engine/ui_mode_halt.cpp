// ui/engine/ui_mode_halt.cpp: the halt mode (mode 11): the radio side halts the panel when the
// system cannot run (a crash record at this start among them), or the engine halts for an upgrade.
#include "ui/engine/ui_modes.h"

#include "board/platform.h"
#include "runtime/crash.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/loader.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_indicator.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_mode_request.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_mirror.h"
#include "ui/screens/scr_display.h"
#include "ui/screens/scr_halt.h"
#include "ui/screens/scr_manager.h"

namespace {

constexpr u32 RESTART_FIELD = 0x12200;  // database 1: 1 bit, 0 keeps a halted radio halted
constexpr u32 EVENT_HALT = 121;
constexpr MessageId ENGINE_RESTART = 0x8407;

u32 g_reason;
Timer *g_restart_timer;
UiHaltPowerDownFn g_power_down;

// The restart timer expired (the timer's context): the restart runs in the engine task.
void restart_expired(void) {
    msg_post_call(TASK_UIMMI_ENGINE, [](void *) { sys_restart(); });
}

bool restart_configured() {
    if (!db_is_open(1) || !db_has_instance(nullptr, RESTART_FIELD, 0)) {
        return true;
    }
    return db_read_field(nullptr, RESTART_FIELD, 0, 0, 1, false, false) != 0;
}

}  // namespace

void ui_halt_enter(void) {
    uisvc_mirror_stop_timer();
    ui_ind_clear_all();
    uisvc_backlight_auto_on();
    uisvc_backlight_always_on();
    UiPostEvent(1, EVENT_HALT, 0);
    // The screen layer is set up for this mode and shows the halt screen alone. Without it the
    // halt screen is not drawn; the restart timer still starts.
    if (scr_mode_enter(UI_MODE_HALT) != 0) {
        scr_halt_screen_open(g_reason);
    }
    if (g_reason != SCR_HALT_REASON_UPGRADE && errdump_notice_flag() != 0 &&
        restart_configured() && g_restart_timer == nullptr) {
        g_restart_timer = tmr_create_callback(restart_expired);
        tmr_start(g_restart_timer, UI_HALT_RESTART_MS);
    }
}

void ui_halt_message(TaskMessage *message) {
    const MessageId id = message->id;
    if (id == 0 || id >= 0xA000) {
        return;
    }
    switch (id >> 10) {
    case 7:
        if (id == 0x1C67) {
            uimsg_on_mode_request(message);
        } else if (id == 0x1CA5 && uimsg_u32(message, 16) == 0 &&
                   (uimsg_u16(message, 20) == 0x40 || uimsg_u16(message, 20) == 0x100)) {
            if (g_power_down != nullptr) {
                g_power_down();
            }
        } else if (id == 0x1C02) {
            sys_restart_to_loader();
        }
        return;
    case 32:
        ui_common_internal_message(message);
        return;
    case 33:
        if (id == ENGINE_RESTART) {
            sys_restart();
        } else {
            ui_common_engine_message(message);
        }
        return;
    default:
        return;
    }
}

void ui_halt_request(const UiMessage *message) {
    if (ui_get_mode() == UI_MODE_HALT) {
        return;  // the first reason stays
    }
    const TaskMessage *m = &message->head;
    if (uimsg_u8(m, 27) != board_platform_type()) {
        errdump_set_failed();  // the boot after the restart knows the firmware did not match
    }
    g_reason = uimsg_u32(m, 12);
    ui_set_mode(UI_MODE_HALT, 1);
}

void ui_halt_upgrade(void) {
    if (ui_get_mode() == UI_MODE_HALT) {
        return;
    }
    g_reason = SCR_HALT_REASON_UPGRADE;
    ui_set_mode(UI_MODE_HALT, 0);
}

u32 ui_halt_reason(void) { return g_reason; }
bool ui_halt_restart_armed(void) { return g_restart_timer != nullptr; }
void ui_halt_set_power_down(UiHaltPowerDownFn fn) { g_power_down = fn; }
