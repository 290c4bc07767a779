// services/rsvc_ident.cpp: the identity texts the PERS task answers for the UI (0x1C7D): the
// items that need the configuration, the network or the board, and the fixed texts for requests
// that address another node.
#include "services/rsvc_ident.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_selection.h"
#include "platform/byteorder.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 TEXT_ROOM = 32;  // 31 characters and the NUL

enum class When : u8 { OTHER_NODE, ALWAYS, NETWORK };

// The item's answer rule; items above 13 follow item 0's.
When when_of(u32 item) {
    switch (item) {
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 13: return When::ALWAYS;
    case 9: return When::NETWORK;
    default: return When::OTHER_NODE;
    }
}

void put_text(u8 *b, const char *text) {
    const size_t n = strnlen(text, TEXT_ROOM - 1);
    std::memcpy(b + RSVC_IDENT_TEXT_OFFSET, text, n);
    b[RSVC_IDENT_TEXT_OFFSET + n] = 0;
    b[16] = 1;
    b[17] = static_cast<u8>(n);
}

// A text field of database 1 at index, at most 31 characters; empty while the database is closed.
void put_config_text(u8 *b, u32 field, u16 index) {
    char text[TEXT_ROOM] = {};
    if (db_is_open(1)) {
        db_read_string(nullptr, field, index, TEXT_ROOM - 1, 0, text, false);
        text[TEXT_ROOM - 1] = 0;
    }
    put_text(b, text);
}

}  // namespace

void rsvc_reply_identity_text(TaskMessage *message) {
    if (message == nullptr || message->length < 16) {
        return;
    }
    const u8 *req = reinterpret_cast<const u8 *>(message);
    const u32 item = be32_get(req + 12);
    u16 network = 0;
    switch (when_of(item)) {
    case When::OTHER_NODE:
        if (board_is_local_platform(req[8]) != 0) {
            return;
        }
        break;
    case When::NETWORK:
        if (feat_get_current_network(&network) == 0) {
            return;
        }
        break;
    case When::ALWAYS: break;
    }
    alignas(8) u8 b[RSVC_IDENT_REPLY_BYTES] = {};
    const TaskMessage head{static_cast<u16>(RSVC_IDENT_REPLY_BYTES), RSVC_MSG_IDENT_REPLY, MSG_KIND_BUILT};
    std::memcpy(b, &head, sizeof head);
    b[8] = req[8];
    b[9] = req[9];
    b[10] = board_local_platform();
    b[11] = req[9];
    be32_put(b + 12, item);
    switch (item) {
    case 0: put_text(b, board_product_code()); break;
    case 1: put_text(b, "BC not available"); break;
    case 2: put_text(b, "FPGA not available"); break;
    case 3: put_text(b, sys_get_build_name()); break;
    case 4: be32_put(b + 84, db_unit_identity_word()); break;
    case 5: put_config_text(b, RSVC_IDENT_FIELD_ITEM5, 0); break;
    case 9: put_config_text(b, RSVC_IDENT_FIELD_NETWORK, network); break;
    case 11: put_config_text(b, RSVC_IDENT_FIELD_ITEM11, 0); break;
    case 12: put_text(b, "DSP not available"); break;
    default: break;  // no text
    }
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(b));
}
