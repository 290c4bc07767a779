// bluetooth/btcfg.cpp
#include "bluetooth/btcfg.h"
#include "platform/byteorder.h"

#include <cstring>

#include "hooks/heap.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

u32 btcfg_mode(void) {
    if (!db_is_open(1)) {
        return 0;
    }
    const u32 mode = db_read_field(nullptr, BTCFG_FIELD_MODE, 0, 0, 8, false, false);
    return mode == 1 || mode == 2 ? mode : 0;
}

void btcfg_build_report(u32 value, u32 word, u8 out[BTCFG_REPORT_BYTES]) {
    std::memset(out, 0, BTCFG_REPORT_BYTES);
    const TaskMessage head{static_cast<u16>(BTCFG_REPORT_BYTES), BTCFG_MSG_REPORT, MSG_KIND_BUILT};
    std::memcpy(out, &head, sizeof head);
    out[8] = board_local_platform();
    out[10] = out[8];
    be32_put(out + 12, word);  // UI message words are big-endian
    be32_put(out + 16, value);
    be32_put(out + 20, btcfg_mode());
}

void btcfg_post_report(u32 value, u32 word) {
    u8 *m = static_cast<u8 *>(mem_alloc(BTCFG_REPORT_BYTES));
    btcfg_build_report(value, word, m);
    msg_send(TASK_PERS, BTCFG_MSG_REPORT, reinterpret_cast<TaskMessage *>(m));
}

void btcfg_report_cb(u32 value, u32 ignored) {
    (void)ignored;
    btcfg_post_report(value, 0);
}

void btcfg_handle_request(const TaskMessage *message) {
    (void)message;
    btcfg_report_cb(1, 0);
}
