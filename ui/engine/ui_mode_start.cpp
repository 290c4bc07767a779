// ui/engine/ui_mode_start.cpp
#include "ui/engine/ui_modes.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/screens/scr_display.h"

#include "board/platform_table.h"
#include "runtime/task.h"

namespace {
constexpr MessageId UI_MSG_STATE_REPORT = 0x1C6D;
constexpr u32 UI_STATE_REPORT_BYTES = 16;
u32 g_pending_mode = UI_MODE_START_WAIT;
}  // namespace

void ui_startup_enter(void) {}

// MINIMAL BODY until the start of operation is built: the pressed keys and the inhibit masks are
// cleared; input 23, the display level and the stored UI settings are not looked at.
void ui_startup_leave(void) {
    ui_pressed_keys_clear();
    ui_inhibit_clear_all();
}

// The delayed start through the hold mode is off in this system: the report goes at once.
void ui_request_mode(u32 mode) {
    g_pending_mode = mode;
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

// MINIMAL BODY until the start-up, hold and state-2 modes are built:
// the hold mode is never entered here.
void ui_hold_enter(void) {}

// MINIMAL BODY until the start-up, hold and state-2 modes are built:
// the hold mode is never entered here.
void ui_hold_leave(void) {}

// MINIMAL BODY until the start-up, hold and state-2 modes are built: the screens enter the mode
// with its start screen; nothing else of the mode's entry runs.
void ui_state2_enter(void) { scr_mode_enter(UI_MODE_STATE2); }

// MINIMAL BODY until the start-up, hold and state-2 modes are built: nothing to lower.
void ui_state2_leave(void) {}

// MINIMAL BODY until the hold mode is built: nothing runs.
void ui_hold_timer_expired(void) {}
// MINIMAL BODY until the hold mode is built: nothing runs.
void ui_hold_poll(void) {}
u32 ui_pending_mode_get(void) { return g_pending_mode; }
// MINIMAL BODY until the start of operation is built: input 23 is not sampled.
u32 ui_input23_state_get(void) { return 2; }
