// ui/engine/ui_start_check.cpp: the start check. At the start of operation the engine tells the
// radio side how it started (0x1CBE): the plain start (10), or the special start state asked for
// by the boot mode '+' (9) or by key 18 held 2000 ms after the start (8); the radio side answers
// the special state with 0x1CBD (10 accepted, 11 refused).
#include <cstdint>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/bootargs.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_dialogs.h"

namespace {

enum : u32 { IDLE = 0, PENDING = 1, ASKED = 2, ACCEPTED = 3 };
constexpr u32 CHECK_DELAY_MS = 2000;
constexpr u32 KEY_START_STATE = 18;
constexpr u32 TEXT_START_STATE = 291;
constexpr u32 START_EVENT = 16;
constexpr u32 VALUE_KEY = 8;
constexpr u32 VALUE_BOOT_MODE = 9;
constexpr u32 VALUE_PLAIN = 10;

u32 g_state = IDLE;
Timer *g_timer = nullptr;

void run(void *) {
    const char c = sys_boot_mode_char();
    tmr_delete(&g_timer);
    if (g_state != PENDING) {
        evlog_record(UI_START_CHECK_EVLOG_STATE, SYS_HERE(), g_state, 0);
    }
    if (c == '+' || ui_pressed_key(KEY_START_STATE) != 0) {
        ShowTimedNotice(TEXT_START_STATE);
        uimsg_send_1cbe(c == '+' ? VALUE_BOOT_MODE : VALUE_KEY);
        g_state = ASKED;
        return;
    }
    uimsg_send_1cbe(VALUE_PLAIN);
    g_state = IDLE;
}

}  // namespace

void ui_start_check_begin(u32 check) {
    if (check == 0) {
        uimsg_send_1cbe(VALUE_PLAIN);
        return;
    }
    g_state = PENDING;
    if (g_timer == nullptr) {
        g_timer = tmr_create_callback([] { msg_post_call(TASK_UIMMI_ENGINE, run); });
    }
    tmr_start(g_timer, CHECK_DELAY_MS);
}

void ui_start_check_reply(u8 accepted) {
    if (g_state != ASKED) {
        return;
    }
    if (accepted != 0) {
        UiPostEvent(1, START_EVENT, 0);
        g_state = ACCEPTED;
    } else {
        ui_post_event_code6();
        g_state = IDLE;
    }
}

u8 ui_start_check_accepted(void) { return g_state == ACCEPTED ? 1 : 0; }
