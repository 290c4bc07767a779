// ui/engine/ui_mode_start.cpp: the start-up (0), hold (3) and state-2 (9) modes, the pending-mode
// request and the UI state report.
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_remote.h"

#include "board/hal.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_config.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/uisvc_display.h"
#include "ui/engine/ui_settings.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/screens/scr_display.h"

namespace {

constexpr MessageId UI_MSG_STATE_REPORT = 0x1C6D;
constexpr u32 UI_STATE_REPORT_BYTES = 16;

// What the hold mode sends the radio side: the display start level, three requests without a
// body, and the three colour messages (byte 4 at 12, four colour bytes at 13..16).
constexpr MessageId UI_MSG_DISPLAY_LEVEL = 0x1CB1;
constexpr MessageId UI_HOLD_REQUESTS[] = {0x1C95, 0x1CA3, 0x1CB6};
constexpr MessageId UI_HOLD_COLOURS[] = {0x1D8A, 0x1D8B, 0x1D8C};
constexpr u8 COLOUR_DIM[3][4] = {{0x00, 0x08, 0x33, 0xFF},
                                 {0x00, 0x08, 0x33, 0xFF},
                                 {0x00, 0x05, 0x24, 0xFF}};
constexpr u8 COLOUR_PLAIN[4] = {0x00, 0x19, 0x80, 0xFF};
constexpr u32 FIELD_START_LEVEL = 0x22604;  // 8 bits
constexpr u32 FIELD_DIM_COLOURS = 0x2263E;  // 1 bit
constexpr u8 START_LEVEL_DEFAULT = 50;
constexpr u32 HOLD_MS = 500;

// The input sampled at the start of operation, and what the engine made of it.
constexpr u32 INPUT_23 = 23;
constexpr u32 INPUT23_ABSENT = 0;
constexpr u32 INPUT23_PRESENT = 1;
constexpr u32 INPUT23_REPORTED = 2;

// A pending-mode request passes through the hold mode only when the delayed start is on; this
// system has it fixed off.
constexpr bool DELAYED_START = false;

constexpr u32 EVENT_STATE2 = 16;

struct StartModes {
    u32 pending_mode = UI_MODE_START_WAIT;
    Timer *hold_timer = nullptr;
    u32 input23_state = INPUT23_REPORTED;
};
StartModes g_start;

void send_own(MessageId id, const u8 *body, u32 body_bytes) {
    UiMessageBuf<20> m(id);
    board_put_local_addresses(m.b + 8);
    m.put_bytes(UIMSG_HEAD_BYTES, body, body_bytes);
    // The message is as long as its body: the buffer's spare bytes are not sent.
    m.msg()->length = static_cast<u16>(UIMSG_HEAD_BYTES + body_bytes);
    msg_send_copy(TASK_PERS, m.msg());
}

// A poll whose timer expired just before the hold mode was left finds another mode: it does
// nothing, as if the timer had been deleted in time.
void hold_poll_in_task(void *) {
    if (ui_get_mode() == UI_MODE_HOLD) {
        ui_hold_poll();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Mode 0.

void ui_startup_enter(void) {}

// The start of operation. It runs while the mode word still says 0, so the UI events that the
// settings' loads post here are discarded by the event gate (the events are only enabled by the
// start-up report and stay inert until a mode other than 0 is current); the settings themselves
// are loaded all the same.
void ui_startup_leave(void) {
    g_start.input23_state = hal_input_state(INPUT_23) != 0 ? INPUT23_PRESENT : INPUT23_ABSENT;
    ui_pressed_keys_clear();
    uisvc_aux_reset();
    ui_remote_a_reset();
    uisvc_volume_init();
    ui_setting91_load();
    ui_setting92_93_load();
    ui_setting_b_load();
    ui_setting_a_load();
    ui_inhibit_clear_all();
    if (g_start.input23_state == INPUT23_ABSENT) {
        uisvc_send_key_event(INPUT_23, 1, 1);
        g_start.input23_state = INPUT23_REPORTED;
    }
}

// ---------------------------------------------------------------------------------------------
// Pending-mode request and the state report.

void ui_request_mode(u32 mode) {
    g_start.pending_mode = mode;
    if (DELAYED_START) {
        ui_set_mode(UI_MODE_HOLD, 0);
        return;
    }
    ui_send_state_report();
    if (mode != 0) {
        ui_set_mode(mode, 0);
    }
}

void ui_send_state_report(void) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(UI_MSG_STATE_REPORT, UI_STATE_REPORT_BYTES, own,
                                    board_local_sub_id(), own, board_local_sub_id());
    msg_send(TASK_PERS, UI_MSG_STATE_REPORT, m);
}

u32 ui_pending_mode_get(void) { return g_start.pending_mode; }
u32 ui_input23_state_get(void) { return g_start.input23_state; }

// ---------------------------------------------------------------------------------------------
// Mode 3.

void ui_hold_enter(void) {
    // The level message is 16 bytes long: the level and three bytes of padding.
    const u8 level[4] = {
        static_cast<u8>(ui_config_field(FIELD_START_LEVEL, 8, START_LEVEL_DEFAULT))};
    send_own(UI_MSG_DISPLAY_LEVEL, level, sizeof level);
    for (MessageId id : UI_HOLD_REQUESTS) {
        send_own(id, nullptr, 0);
    }
    const bool dim = ui_config_field(FIELD_DIM_COLOURS, 1, 0) != 0;
    for (u32 i = 0; i < 3; ++i) {
        u8 body[8] = {4};
        __builtin_memcpy(body + 1, dim ? COLOUR_DIM[i] : COLOUR_PLAIN, 4);
        send_own(UI_HOLD_COLOURS[i], body, sizeof body);
    }
    if (tmr_is_valid(g_start.hold_timer) == 0) {
        g_start.hold_timer = tmr_create_callback(ui_hold_timer_expired);
    }
    tmr_start(g_start.hold_timer, HOLD_MS);
}

void ui_hold_timer_expired(void) { msg_post_call(TASK_UIMMI_ENGINE, hold_poll_in_task); }

void ui_hold_poll(void) {
    ui_send_state_report();
    if (g_start.pending_mode != 0) {
        ui_set_mode(g_start.pending_mode, 0);
    }
}

void ui_hold_leave(void) {
    if (g_start.hold_timer != nullptr) {
        tmr_delete(&g_start.hold_timer);
    }
}

// ---------------------------------------------------------------------------------------------
// Mode 9.

void ui_state2_enter(void) {
    scr_mode_enter(UI_MODE_STATE2);
    // The display comes on: its output resumes and shows the stored level. The state-2 mode is
    // entered once a power-up, so this wakes the display once.
    uisvc_display_output_resume();
    uisvc_apply_display_level();
    UiPostEvent(1, EVENT_STATE2, 0);
}

void ui_state2_leave(void) { UiPostEvent(0, EVENT_STATE2, 0); }
