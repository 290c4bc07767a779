// bluetooth/btspp_cmd.cpp
#include "bluetooth/btspp_cmd.h"
#include "bluetooth/btlist.h"
#include "platform/byteorder.h"

#include <cstring>

#include "BaseLibrary/ptrvector.h"
#include "bluetooth/btapp.h"
#include "features/feat_opreg.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

struct BtsppState {
    u32 high;
    u32 low;             // identity; 0, 0 = none
    PtrVector *list;     // of BtTextCommand, or null
    u8 matched;
    u8 indication;
    u8 headset_mode;
};
BtsppState g_spp;

bool is_identity(u32 high, u32 low) {
    return (high != 0 || low != 0) && high == g_spp.high && low == g_spp.low;
}

BtTextCommand *new_command() {
    BtTextCommand *c = static_cast<BtTextCommand *>(mem_alloc(sizeof(BtTextCommand)));
    std::memset(c, 0, sizeof *c);
    return c;
}

void start_connection(u32 high, u32 low) {
    btspp_cmd_reset();
    g_spp.high = high;
    g_spp.low = low;
}

}  // namespace

u32 btspp_prefix_len(const u8 *data, u32 length, const char *text) {
    const u32 n = static_cast<u32>(std::strlen(text));
    if (n == 0 || n > length || std::memcmp(data, text, n) != 0) {
        return 0;
    }
    return n;
}

const BtTextCommand *btspp_best_command(const BtTextCommand *const *commands, u32 count,
                                        const u8 *data, u32 length, u32 *best_length) {
    const BtTextCommand *best = nullptr;
    *best_length = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 len = btspp_prefix_len(data, length, commands[i]->text);
        if (len > *best_length) {  // the earlier entry stays among equal lengths
            best = commands[i];
            *best_length = len;
        }
    }
    return best;
}

s32 btspp_vendor_entry(const char *address_text) {
    if (!db_is_open(1)) {
        return -1;
    }
    s32 chosen = 0;
    const u16 count = db_record_count(nullptr, BTSPP_FIELD_VENDOR_COUNT);
    for (u16 i = 0; i < count; ++i) {
        const u32 kind = db_read_field(nullptr, BTSPP_FIELD_VENDOR_KIND, i, 0, 16, false, false);
        if (kind == BTSPP_VENDOR_DEFAULT) {
            chosen = i;
            continue;
        }
        if (kind != BTSPP_VENDOR_MATCH) {
            continue;
        }
        char prefix[8] = {};
        db_read_string(nullptr, BTSPP_FIELD_VENDOR_PREFIX, i, sizeof prefix - 1, 0, prefix, false);
        if (std::strcmp(prefix, address_text) == 0) {
            return i;
        }
    }
    return chosen;
}

void btspp_cmd_load(u32 high, u32 low) {
    char address[BT_ADDR_SHORT_BYTES];
    bt_addr_format_short((static_cast<u64>(high) << 32) | low, address);
    const s32 chosen = btspp_vendor_entry(address);
    start_connection(high, low);
    g_spp.matched = 0;
    if (chosen < 0) {
        return;  // the commands live in database 1
    }
    u16 first = 0;
    u16 last = db_record_count(nullptr, BTSPP_FIELD_COMMAND_COUNT);
    if (last == 0 || !db_find_range(nullptr, BTSPP_FIELD_COMMAND_GROUP,
                                    static_cast<u16>(chosen + 1), &first, &last)) {
        return;
    }
    g_spp.list = vec_create(static_cast<u16>(last - first));
    for (u16 i = first; i < last; ++i) {
        BtTextCommand *c = new_command();
        c->flag = db_read_field(nullptr, BTSPP_FIELD_COMMAND_FORM, i, 0, 16, false, false) == 0;
        db_read_string(nullptr, BTSPP_FIELD_COMMAND_TEXT, i, BTSPP_TEXT_MAX, 0, c->text, false);
        c->action = db_read_field(nullptr, BTSPP_FIELD_COMMAND_ACTION, i, 0, 16, false, false);
        vec_append(g_spp.list, c);
    }
}

void btspp_cmd_load_for_tests(u32 high, u32 low, const BtTextCommand *commands, u32 count) {
    start_connection(high, low);
    g_spp.matched = 0;
    g_spp.list = vec_create(static_cast<u16>(count));
    for (u32 i = 0; i < count; ++i) {
        BtTextCommand *c = new_command();
        *c = commands[i];
        vec_append(g_spp.list, c);
    }
}

void btspp_cmd_receive(u32 high, u32 low, BytePipe *pipe) {
    if (!is_identity(high, low)) {
        rbuf_pipe_reset(pipe);  // another device's bytes are dropped
        return;
    }
    for (;;) {
        if (!kmutex_trylock(&pipe->consumer_lock)) {
            return;  // the bytes stay for the next call
        }
        const u32 n = pipe->write_index - pipe->read_index;
        if (n == 0) {
            kmutex_unlock(&pipe->consumer_lock);
            return;
        }
        const u8 *data = pipe->storage + pipe->read_index;
        u32 best_len = 0;
        const BtTextCommand *best =
            g_spp.list == nullptr
                ? nullptr
                : btspp_best_command(reinterpret_cast<const BtTextCommand *const *>(g_spp.list->items),
                                     vec_count(g_spp.list), data, n, &best_len);
        if (best == nullptr) {
            rbuf_pipe_consume(pipe, 1);
            continue;
        }
        const u32 action = best->action;
        const u8 flag = best->flag;
        rbuf_pipe_consume(pipe, best_len);  // releases the lock before the action posts
        btspp_cmd_action(action, flag);
        g_spp.matched = 1;
    }
}

void btspp_cmd_end(u32 high, u32 low) {
    if (!is_identity(high, low)) {
        return;
    }
    if (g_spp.indication != 0) {
        btspp_cmd_indicate(0);  // the released state
    }
    btspp_cmd_reset();
}

void btspp_cmd_reset(void) {
    g_spp.high = 0;
    g_spp.low = 0;
    if (g_spp.list != nullptr) {
        vec_clear(g_spp.list, 1);
        vec_destroy(g_spp.list);
        g_spp.list = nullptr;
    }
}

u8 btspp_cmd_matched(void) { return g_spp.matched; }

u32 btspp_cmd_count(void) { return g_spp.list != nullptr ? vec_count(g_spp.list) : 0; }

void btspp_cmd_refresh_mode(void) {
    // An unprogrammed radio (database 1 closed) assigns no function: not in headset mode.
    g_spp.headset_mode =
        db_is_open(1) && feat_cfg_13b01_of(2) == BTSPP_HEADSET_FUNCTION ? 1 : 0;
}

void btspp_cmd_indicate(u8 flag) {
    u8 *m = static_cast<u8 *>(mem_alloc(BTSPP_INDICATION_BYTES));
    std::memset(m, 0, BTSPP_INDICATION_BYTES);
    const TaskMessage head{static_cast<u16>(BTSPP_INDICATION_BYTES), BTSPP_MSG_INDICATION,
                           MSG_KIND_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = board_local_platform();
    m[10] = m[8];
    const u32 state = flag ^ 1u;  // 0 active, 1 released
    be32_put(m + 12, state);  // UI message words are big-endian
    be32_put(m + 16, BTSPP_INPUT_ID);
    g_spp.indication = flag;
    msg_send(TASK_PERS, BTSPP_MSG_INDICATION, reinterpret_cast<TaskMessage *>(m));
}

void btspp_cmd_action(u32 action, u8 flag) {
    switch (action) {
    case 0:
        if (g_spp.headset_mode != 0 && btapp_headset_audio_is_up() == 0) {
            if (flag == 1) {
                (void)btapp_request_headset_audio();
            }
            return;
        }
        btspp_cmd_indicate(flag);
        return;
    case 1:
        btapp_post_accessory_command(flag, 9);
        return;
    case 2:
        btapp_post_accessory_command(flag, 10);
        return;
    case 3:
        btapp_post_accessory_command(flag, 3);
        return;
    case 4:
        btapp_post_accessory_command(flag, 4);
        return;
    case 5:
        return;
    default:
        // The actions come from the programmed configuration: an unknown one does nothing.
        evlog_record_input(BTSPP_EVLOG_ACTION, SYS_HERE(), action, flag);
        return;
    }
}
