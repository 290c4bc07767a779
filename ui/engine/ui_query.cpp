// ui/engine/ui_query.cpp
#include "ui/engine/ui_query.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/ui_emerg.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_dialogs.h"

namespace {

constexpr u32 EVENT_NOT_SHOWN = 195;
constexpr u32 DIALOG_QUERY = 398;
constexpr u32 DIALOG_DONE = 399;
constexpr u32 DIALOG_FAILED = 203;
constexpr u8 PERS_SUB = 4;

u8 g_kept[UI_QUERY_KEPT_BYTES];

void not_shown(void) {
    scr_show_dialog_timed(DIALOG_FAILED, 0, 0, nullptr, nullptr, nullptr);
    ui_post_event_195();
}

}  // namespace

void ui_post_event_195(void) { UiPostEvent(1, EVENT_NOT_SHOWN, 0); }

const u8 *ui_query_kept(void) { return g_kept; }

void ui_query_clear(void) { std::memset(g_kept, 0, sizeof g_kept); }

void ui_query_received(const TaskMessage *message) {
    if (message == nullptr) {
        return;
    }
    if (ui_emerg_active() != 0) {
        ui_post_event_code6();
        return;
    }
    // A short query keeps what it holds; the rest of the copy stays zero.
    ui_query_clear();
    const u32 n = message->length < UI_QUERY_KEPT_BYTES ? message->length : UI_QUERY_KEPT_BYTES;
    std::memcpy(g_kept, message, n);
    if (message->length >= 20 && uimsg_u32(message, 16) == UI_QUERY_SHOWN) {
        scr_show_dialog_timed(DIALOG_QUERY, 0, 0, nullptr, nullptr, nullptr);
        ui_post_event_code5();
        return;
    }
    not_shown();
    ui_query_clear();
}

void ui_query_result(const TaskMessage *message) {
    if (message != nullptr && message->length >= 20 && uimsg_u32(message, 16) == 0 &&
        uimsg_u32(message, 12) == UI_QUERY_SHOWN) {
        scr_show_dialog_timed(DIALOG_DONE, 0, 0, nullptr, nullptr, nullptr);
    } else {
        not_shown();
    }
    ui_query_clear();
}

void ui_query_answer(void) {
    UiMessageBuf<UI_QUERY_KEPT_BYTES> m(UI_MSG_QUERY_ANSWER);
    const u8 own = board_local_platform();
    m.address(own, PERS_SUB, own, 0);
    m.put16(12, be16_get(g_kept + 12));
    m.put32(16, be32_get(g_kept + 16));
    m.put8(20, g_kept[20]);
    m.put32(24, be32_get(g_kept + 24));
    m.put32(28, be32_get(g_kept + 28));
    msg_send_copy(TASK_PERS, m.msg());
}
