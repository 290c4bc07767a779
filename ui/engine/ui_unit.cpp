// ui/engine/ui_unit.cpp: the unit record and the unit commands.
#include "ui/engine/ui_unit.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_panel.h"
#include "ui/pw/pw_window.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_position.h"
#include "runtime/task.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_text.h"

namespace {

constexpr u16 TEXT_UNIT_FORMAT = 315;

struct UnitRecord {
    u32 unit_id;
    char names[UI_UNIT_NAMES_BYTES];
    u8 block[UI_UNIT_BLOCK_BYTES];
    u32 selected;
};
UnitRecord g_unit;

// Line index of text (newline-separated) into out; false when there is no such line.
bool nth_line(const char *text, u32 index, char *out, u32 size) {
    const char *p = text;
    for (u32 i = 0; i < index; ++i) {
        const char *nl = std::strchr(p, '\n');
        if (nl == nullptr) {
            return false;
        }
        p = nl + 1;
    }
    if (out != nullptr && size != 0) {
        const char *end = std::strchr(p, '\n');
        const u32 n = end != nullptr ? static_cast<u32>(end - p) : static_cast<u32>(std::strlen(p));
        char line[UI_UNIT_NAMES_BYTES] = {};
        std::memcpy(line, p, n < sizeof line - 1 ? n : sizeof line - 1);
        str_utf8_lcpy(out, line, size);
    }
    return true;
}

bool is_decimal_of(const char *text, u32 value) {
    if (text[0] == '\0') {
        return false;
    }
    u64 v = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + static_cast<u32>(*p - '0');
        if (v > 0xFFFFFFFFu) {
            return false;
        }
    }
    return v == value;
}

}  // namespace

void ui_unit_reset(void) { g_unit = UnitRecord{}; }

void ui_unit_message(const TaskMessage *m) {
    if (m == nullptr) {
        return;
    }
    std::memset(g_unit.block, 0, sizeof g_unit.block);
    uimsg_copy_out(m, uimsg_1cfe::BLOCK, g_unit.block, sizeof g_unit.block);
    if (be32_get(g_unit.block) == 3) {
        std::memset(g_unit.block + 12, 0, 44 - 12 + 4);
        std::memset(g_unit.block + 68, 0, 76 - 68 + 4);
        be32_put(g_unit.block + 48, 3);
    }
    uimsg_text(m, uimsg_1cfe::NAMES, UI_UNIT_NAMES_BYTES, g_unit.names, sizeof g_unit.names);
    // The names take as many title lines as they have lines (at most 50 in 98 bytes).
    u32 lines = 0;
    while (ui_unit_line(lines, nullptr, 0)) {
        ++lines;
    }
    scr_pos_set_title_lines(static_cast<u8>(lines != 0 ? lines - 1 : 0));
    g_unit.unit_id = m->length >= uimsg_1cfe::UNIT + 4 ? uimsg_u32(m, uimsg_1cfe::UNIT) : 0;
}

void ui_unit_id_text(char *out, u32 size) {
    if (out == nullptr || size == 0) {
        return;
    }
    scr_format_name_or_number(nullptr, g_unit.unit_id, TEXT_UNIT_FORMAT, out, size);
}

void ui_unit_text(u8 formatted, char *out, u32 size) {
    if (out == nullptr || size == 0) {
        return;
    }
    if (formatted != 0) {
        ui_unit_id_text(out, size);
    } else {
        std::snprintf(out, size, "%u", static_cast<unsigned>(g_unit.unit_id));
    }
}

bool ui_unit_line(u32 index, char *out, u32 size) {
    char taken[UI_UNIT_NAMES_BYTES] = {};
    bool found = false;
    if (g_unit.names[0] != '\0' && scr_marker_get() != 0) {
        found = nth_line(g_unit.names, index, taken, sizeof taken);
        if (!found) {
            nth_line(g_unit.names, 0, taken, sizeof taken);
        }
    } else {
        ui_unit_id_text(taken, sizeof taken);
        found = index == 0;
    }
    if (out != nullptr && size != 0) {
        str_utf8_lcpy(out, taken, size);
        if (is_decimal_of(out, g_unit.unit_id)) {
            ui_unit_id_text(out, size);
        }
    }
    return found;
}

void ui_unit_take(void *block_out) {
    if (block_out != nullptr) {
        std::memcpy(block_out, g_unit.block, sizeof g_unit.block);
    }
    g_unit.selected = g_unit.unit_id;
}

bool ui_unit_present(void) { return g_unit.unit_id != 0; }
u32 ui_unit_selected(void) { return g_unit.selected; }

void ui_unit_command(u32 command, u8 node, u32 value, const char *text) {
    const u8 own = board_local_platform();
    TaskMessage *m = uimsg_heap_new(UI_UNIT_MSG_COMMAND, uimsg_1cfd::BYTES, node, 0, own, 0);
    u8 *b = reinterpret_cast<u8 *>(m);
    be32_put(b + uimsg_1cfd::COMMAND, command);
    be32_put(b + uimsg_1cfd::VALUE, value);
    if (text != nullptr) {
        char t[uimsg_1cfd::TEXT_ROOM] = {};
        const u32 n = str_utf8_lcpy(t, text, sizeof t);
        b[uimsg_1cfd::TEXT_LENGTH] = static_cast<u8>(n);
        std::memcpy(b + uimsg_1cfd::TEXT, t, sizeof t);
    }
    msg_send(TASK_PERS, UI_UNIT_MSG_COMMAND, m);
}

void ui_unit_cmd_0(u8 node, u8 remember) {
    const u32 unit = g_unit.selected;
    ui_unit_command(0, node, unit, nullptr);
    // The answered unit stays the head's, its answer flag cleared.
    const u8 head = ui_current_head();
    if (remember != 0) {
        ui_hs_set_saved(head, unit, 0);
    } else {
        ui_hs_set_pending(head, unit, 0);
    }
}

void ui_unit_cmd_1(void) { ui_unit_command(1, board_local_platform(), 0, nullptr); }
void ui_unit_cmd_3(void) { ui_unit_command(3, board_local_platform(), 0, nullptr); }
void ui_unit_cmd_5(void) { ui_unit_command(5, board_local_platform(), 0, nullptr); }
void ui_unit_cmd_8(void) { ui_unit_command(8, board_local_platform(), 0, nullptr); }
void ui_unit_cmd_4(u32 v) { ui_unit_command(4, board_local_platform(), v, nullptr); }
void ui_unit_cmd_6(u32 v) { ui_unit_command(6, board_local_platform(), v, nullptr); }
void ui_unit_cmd_12(u32 v) { ui_unit_command(12, board_local_platform(), v, nullptr); }
void ui_unit_cmd_13(u32 v) { ui_unit_command(13, board_local_platform(), v, nullptr); }
void ui_unit_cmd_14(u32 v) { ui_unit_command(14, board_local_platform(), v, nullptr); }
void ui_unit_cmd_15(u32 v) { ui_unit_command(15, board_local_platform(), v, nullptr); }


namespace {
constexpr u32 RESULT_NOTICE_7_OTHER = 530;

// The results of codes 6 to 9: a beep and a notice; false for another code.
bool add_remove_result(u32 code, u8 detail) {
    switch (code) {
    case 6:
        ui_post_event_code5();
        ShowTimedNotice(776);
        return true;
    case 7: {
        ui_post_event_code6();
        u32 text = RESULT_NOTICE_7_OTHER;
        switch (detail) {
        case 1: text = 691; break;
        case 2: text = 777; break;
        case 3: text = 993; break;
        case 4: text = 557; break;
        default:
            // The detail comes from the radio side.
            evlog_record_input(UI_UNIT_EVLOG_DETAIL, SYS_HERE(), detail, code);
            break;
        }
        ShowTimedNotice(text);
        return true;
    }
    case 8:
        ui_post_event_code5();
        ShowTimedNotice(779);
        return true;
    case 9:
        ui_post_event_code6();
        ShowTimedNotice(778);
        return true;
    default: return false;
    }
}
}  // namespace

bool ui_unit_result_notice(const TaskMessage *m) {
    if (m == nullptr) {
        return false;
    }
    const u32 code = uimsg_u32(m, uimsg_1cff::RESULT);
    if (add_remove_result(code, uimsg_u8(m, uimsg_1cff::DETAIL))) {
        return true;
    }
    // Codes 0 and 1 only from a sender whose sub-address (byte 9 of the result) has no bit other
    // than 0x04.
    if ((code == 0 || code == 1) && (uimsg_u8(m, 9) & ~0x04u) != 0) {
        return true;
    }
    switch (code) {
    case 0: ShowTimedNotice(456); return true;
    case 1: ShowTimedNotice(454); return true;
    case 2: ShowTimedNotice(458); return true;
    case 3: return true;
    case 4: ShowTimedNotice(474); return true;
    case 5: ShowTimedNotice(475); return true;
    case 10: ShowTimedNotice(629); return true;
    default: return false;
    }
}

bool ui_unit_result_hook(const PwEvent *event) {
    if (event == nullptr || event->type != PW_EV_MESSAGE || event->message == nullptr ||
        event->message->head.id != uimsg_1cff::ID) {
        return false;
    }
    return ui_unit_result_notice(&event->message->head);
}
