// ui/engine/ui_identity_texts.cpp
#include "ui/engine/ui_identity_texts.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "board/platform_table.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"

const char *ui_identity_item_text(u32 item) {
    switch (item) {
    case 0: {
        const char *code = board_product_code();
        return code != nullptr ? code : "";
    }
    case 1: return "BC not available";
    case 2: return "FPGA not available";
    case 3: {
        const char *name = sys_get_build_name();
        return name != nullptr ? name : "";
    }
    case 12: return "DSP not available";
    default: return "";
    }
}

void ui_reply_identity_text(u32 task, u8 node, u8 sub, u32 item) {
    TaskMessage *m = uimsg_heap_new(UI_MSG_IDENTITY_REPLY, UI_IDENTITY_REPLY_BYTES, node, sub,
                                    board_local_platform(), 0);
    u8 *b = reinterpret_cast<u8 *>(m);
    uimsg_put32(b + 12, item);
    char text[UI_IDENTITY_TEXT_MAX + 1] = {};
    const u32 n = str_utf8_lcpy(text, ui_identity_item_text(item), sizeof text);
    b[17] = static_cast<u8>(n);
    std::memcpy(b + UI_IDENTITY_TEXT_OFFSET, text, n);  // the heap message is zeroed
    msg_send(task, UI_MSG_IDENTITY_REPLY, m);
}

void ui_identity_request(u32 unit_index, u32 item) {
    u8 node = 0;
    if (unit_index == board_unit_index() && ui_current_head_node(&node) != 0 &&
        board_is_local_platform(node) != 0) {
        ui_reply_identity_text(TASK_UIMMI_ENGINE, board_local_platform(), 0, item);
        return;
    }
    uimsg_send_identity_request(item);
}

u8 ui_system_number_text(u16 value, char *out, u32 size) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    out[0] = '\0';
    if (size <= 4) {
        return 0;
    }
    char digits[8];
    const int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value & 0xFFF));
    const u32 count = n > 0 && static_cast<u32>(n) < size ? static_cast<u32>(n) : size - 1;
    std::memcpy(out, digits, count);
    out[count] = '\0';
    char letter = 0;
    switch (value & 0xF000) {
    case 0: break;
    case 0x4000: letter = 'A'; break;
    case 0x8000: letter = 'B'; break;
    default: letter = 'X'; break;
    }
    if (letter == 0 || size <= count + 1) {
        return static_cast<u8>(count);
    }
    out[count] = letter;
    out[count + 1] = '\0';
    return static_cast<u8>(count + 1);
}

namespace {

u16 identity_text(char letter, u32 first, u32 second, u32 last, char *out, u32 size) {
    if (out != nullptr && size != 0) {
        std::snprintf(out, size, "%c %u %u %u", letter, static_cast<unsigned>(first),
                      static_cast<unsigned>(second), static_cast<unsigned>(last));
    }
    return static_cast<u16>(second);
}

}  // namespace

u16 ui_identity_text_4class(u16 value, char *out, u32 size) {
    const u32 v = value;
    switch (v >> 14) {
    case 0: return identity_text('T', (v >> 5) & 0x1FF, (v >> 2) & 0x7, v & 3, out, size);
    case 1: return identity_text('S', (v >> 7) & 0x7F, (v >> 2) & 0x1F, v & 3, out, size);
    case 2: return identity_text('L', (v >> 10) & 0xF, (v >> 2) & 0xFF, v & 3, out, size);
    default: return identity_text('H', (v >> 12) & 0x3, (v >> 2) & 0x3FF, v & 3, out, size);
    }
}

u16 ui_identity_text_2class(u16 value, char *out, u32 size) {
    const u32 v = value;
    if ((v >> 14) == 1) {
        return identity_text('N', (v >> 12) & 0x3, (v >> 3) & 0x1FF, v & 7, out, size);
    }
    return identity_text('R', (v >> 7) & 0x7F, (v >> 3) & 0x7, v & 7, out, size);
}
