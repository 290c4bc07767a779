// ui/engine/ui_remote.cpp: the remote function switches A, B and C: their requests (0x1D18,
// 0x1D41), their results (0x1D19, 0x1D42) with the user's notices, and function A's report of
// the time of its start and the last caller noted while function B was on.
#include "ui/engine/ui_remote.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "ui/engine/ui_call.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_text.h"

namespace {

struct UiRemoteFunctions {
    u8 a_on;
    u8 b_on;
    char identity[UI_REMOTE_IDENTITY_BYTES];
    u8 time_of_a[3];  // hour, minute, second
    char line1[UI_REMOTE_LINE_BYTES];
    char line2[UI_REMOTE_LINE_BYTES];
    char line3[UI_REMOTE_LINE_BYTES];
    char hour[5];
    char minute[5];
    u8 c_on[UI_HEAD_MAX];  // function C, per control head
};
UiRemoteFunctions g;

void show(u32 notice) { ShowTimedNotice(notice); }

}  // namespace

void ui_remote_request(u32 code) {
    namespace r = uimsg_1d18;
    TaskMessage *m = uimsg_heap_new(r::ID, r::BYTES, board_local_platform(), 0,
                                    board_local_platform(), 0);
    uimsg_put32(reinterpret_cast<u8 *>(m) + r::CODE, code);
    msg_send(TASK_PERS, r::ID, m);
}

void ui_remote_a_set(u8 on) {
    if (on == 0) {
        ui_remote_request(UI_REMOTE_STOP_A);
        return;
    }
    if (g.a_on != 0) {
        ui_remote_request(UI_REMOTE_STOP_A);
    }
    ui_remote_request(UI_REMOTE_START_A);
}

void ui_remote_a_toggle(void) { ui_remote_a_set(static_cast<u8>(g.a_on != 0 ? 0 : 1)); }

void ui_remote_b_set(u8 on) {
    if (on != 0) {
        ui_remote_request(UI_REMOTE_START_B);
        return;
    }
    ui_remote_request(UI_REMOTE_STOP_A);
    ui_remote_request(UI_REMOTE_STOP_B);
}

void ui_remote_b_toggle(void) { ui_remote_b_set(static_cast<u8>(g.b_on != 0 ? 0 : 1)); }

void ui_remote_a_stop(void) { ui_remote_request(UI_REMOTE_STOP_A); }

u8 ui_remote_a_on(void) { return g.a_on; }
u8 ui_remote_b_on(void) { return g.b_on; }
void ui_remote_a_reset(void) { g.a_on = 0; }

void ui_remote_on_result(const TaskMessage *msg) {
    namespace r = uimsg_1d19;
    const u32 sub_kind = uimsg_u32(msg, r::SUB_KIND);
    const u32 result = uimsg_u32(msg, r::RESULT);
    switch (sub_kind) {
    case 0:
        if (result == 0) {
            g.a_on = 1;
            g.time_of_a[0] = uimsg_u8(msg, r::HOUR);
            g.time_of_a[1] = uimsg_u8(msg, r::MINUTE);
            g.time_of_a[2] = uimsg_u8(msg, r::SECOND);
            ui_remote_a_report_lines(nullptr, nullptr, nullptr, 0, 0, 0);
            scr_show_dialog_timed(UI_REMOTE_REPORT_DIALOG, 0, 0, g.line1, g.line2, g.line3);
            return;
        }
        g.a_on = 0;
        show(result == 1 ? 535 : result == 3 ? 537 : result == 5 ? 536 : 533);
        return;
    case 1:
        if (result == 0) {
            g.a_on = 0;
            msg_send_byte(TASK_UIMMI_ENGINE, UI_REMOTE_MSG_A_ENDED, 0);
        }
        return;
    case 2:
        g.b_on = result == 0 ? 1 : 0;
        show(result == 0 ? 510 : result == 6 ? 532 : result == 7 ? 534 : 533);
        return;
    case 3:
        if (result == 0) {
            g.b_on = 0;
            show(511);
        } else {
            show(533);
        }
        return;
    default: return;
    }
}

void ui_remote_note_caller(const UiCallRecord *record) {
    if (g.b_on == 0 || record == nullptr) {
        return;
    }
    const u8 *body = record->body;
    const u8 name_length = body[UI_REMOTE_NAME_LENGTH];
    if (name_length != 0) {
        char name[UI_REMOTE_IDENTITY_BYTES] = {};
        const u32 n = name_length < sizeof name - 1 ? name_length : sizeof name - 1;
        std::memcpy(name, body + UI_REMOTE_NAME, n);
        str_utf8_lcpy(g.identity, name, sizeof g.identity);
        return;
    }
    const u8 id_length = body[UI_REMOTE_ID_LENGTH];
    if (id_length != 0) {
        char id[UI_REMOTE_IDENTITY_BYTES] = {};
        const u32 n = id_length < sizeof id - 1 ? id_length : sizeof id - 1;
        std::memcpy(id, body + UI_REMOTE_ID_TEXT, n);
        str_utf8_lcpy(g.identity, "ID ", sizeof g.identity);
        str_utf8_lcat(g.identity, id, sizeof g.identity);
    }
}

void ui_remote_a_report_lines(char *line1, char *line2, char *line3, u32 size1, u32 size2,
                              u32 size3) {
    scr_get_text(513, g.line1, sizeof g.line1);
    scr_get_text(514, g.line2, sizeof g.line2);
    str_utf8_lcat(g.line2, g.identity, sizeof g.line2);
    std::snprintf(g.minute, sizeof g.minute, "%02d", g.time_of_a[1] % 100);
    std::snprintf(g.hour, sizeof g.hour, "%d:", g.time_of_a[0] % 100);
    scr_get_text(515, g.line3, sizeof g.line3);
    str_utf8_lcat(g.line3, g.hour, sizeof g.line3);
    str_utf8_lcat(g.line3, g.minute, sizeof g.line3);
    if (line1 != nullptr) {
        str_utf8_lcpy(line1, g.line1, size1);
    }
    if (line2 != nullptr) {
        str_utf8_lcpy(line2, g.line2, size2);
    }
    if (line3 != nullptr) {
        str_utf8_lcpy(line3, g.line3, size3);
    }
}

void ui_remote_c_on(void) { uimsg_send_1d41(1); }
void ui_remote_c_off(void) { uimsg_send_1d41(2); }

void ui_remote_c_result(u32 type, u32 ignore, u8 head) {
    if (ignore != 0 || head >= UI_HEAD_MAX) {
        return;
    }
    if (type == 1) {
        g.c_on[head] = 1;
        show(796);
    } else if (type == 2) {
        g.c_on[head] = 0;
        show(797);
    }
}

u8 ui_remote_c_state(void) {
    const u8 head = ui_current_head();
    return head < UI_HEAD_MAX ? g.c_on[head] : 0;
}

const char *ui_remote_identity_for_tests(void) { return g.identity; }
void ui_remote_reset_for_tests(void) { g = UiRemoteFunctions{}; }
