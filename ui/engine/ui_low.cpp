// ui/engine/ui_low.cpp
#include "ui/engine/ui_low.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/bootargs.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/ui_route.h"

namespace {

constexpr u32 BLOCK_UI = 7;         // 0x1C00-0x1FFF
constexpr u32 BLOCK_BOARD = 9;      // 0x2400-0x27FF
constexpr u32 BLOCK_START = 30;     // 0x7800-0x7BFF
constexpr u32 BLOCK_ENGINE = 34;    // 0x8800-0x8BFF

// The one start-up record, head pre-set; filled in just before each send.
UiStartupInfo g_startup = {
    {sizeof(UiStartupInfo), UIENG_MSG_STARTUP_INFO, 0}, 0, {}, UI_START_NORMAL,
    UI_START_REASON_NONE, 0, 0, {}};

u32 start_mode_of(char c) {
    switch (c) {
    case '%':
        return UI_START_TEST;
    case '#':
    case '!':
        return UI_START_HALT;
    case '$':
        return UI_START_SERVICE;
    case '^':
        return UI_START_LOADER;
    default:
        return UI_START_NORMAL;
    }
}

void send_startup_info(void) {
    g_startup.startup_flag = 1;
    g_startup.flag = 1;
    g_startup.maintenance = sys_boot_maintenance() ? 1 : 0;
    const char c = sys_boot_mode_char();
    g_startup.start_mode = start_mode_of(c);
    // The reason is decided afresh each time: a repeated 0x7805 never carries the reason of an
    // earlier one (a database closed then and open now).
    g_startup.reason = c == '!' ? UI_START_REASON_BANG : UI_START_REASON_NONE;
    if (g_startup.start_mode == UI_START_NORMAL) {
        if (!db_all_open()) {
            g_startup.start_mode = UI_START_HALT;
            g_startup.reason = UI_START_REASON_DATABASE;
        } else {
            db_mark_started();
        }
    }
    msg_send_copy(TASK_UIMMI_ENGINE, &g_startup.head);
}

void ui_noop(void *) {}

}  // namespace

void ui_low_init(void) {}

void ui_low_handle_message(TaskMessage *message) {
    const MessageId id = message->id;
    if (id == 0) {
        evlog_record(UILOW_EVLOG_BAD_MESSAGE, SYS_HERE(), 0, 0);
        return;
    }
    switch (id >> 10) {
    case BLOCK_UI:
        uilow_route_ui_message(message);
        return;
    case BLOCK_BOARD:
        uilow_board_request(message);
        return;
    case BLOCK_START:
        if (id == UILOW_MSG_UI_START) {
            send_startup_info();
        } else {
            evlog_record(UILOW_EVLOG_BAD_ID, SYS_HERE(), 0, 0);
        }
        return;
    case BLOCK_ENGINE:
        if (id == UILOW_MSG_ENGINE_HANDSHAKE) {
            msg_send_byte(TASK_UIMMI_ENGINE, UIENG_MSG_HANDSHAKE_ANSWER, 0);
        } else {
            evlog_record(UILOW_EVLOG_BAD_ID, SYS_HERE(), 0, 0);
        }
        return;
    default:
        evlog_record(UILOW_EVLOG_BAD_MESSAGE, SYS_HERE(), 0, 0);
        return;
    }
}

void ui_engine_post_noop(void) { msg_post_call(TASK_UIMMI_ENGINE, ui_noop); }

const UiStartupInfo *ui_low_startup_record(void) { return &g_startup; }
