// features/feat_appf.cpp
#include "features/feat_appf.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_emerg.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_ptt.h"
#include "features/feat_uimsg.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/task.h"
#include "serial/sci_report.h"
#include "storage/config_db.h"
#include "storage/config_get.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"

namespace {

// Event lines (aux1, aux2).
enum : s32 {
    EVLOG_ENTRY_AND_MEMBER = 11271,  // a key names an entry and a list member: the entry (key, list)
    EVLOG_RECENT_SLOT = 11272,       // a remembered-entry slot above 99 (slot, value)
    EVLOG_RECENT_NV = 11273,         // NV item 105 could not be written (slot, value)
};

constexpr u8 kFlagC = 0x80;
constexpr u8 kFlagD = 0x40;
constexpr u32 kTypeShift = 2;

AppfServiceOps g_ops{};

struct Recent {
    u8 loaded;
    u8 enabled;
    u8 restore;
    u16 pending;
    u16 image[1 + FEAT_RECENT_SLOTS];  // the stored count, then the entries
};
constexpr Recent kRecentStart = {0, 0, 0, FEAT_RECENT_NONE, {}};

struct State {
    u8 cp_flag;       // set by 0x0C33, cleared by 0x0C34
    u16 select_list;  // the list id of the last key selection by list
    Recent recent;
};
State g{0, 0, kRecentStart};

u32 call_u32(u32 (*fn)(void)) { return fn != nullptr ? fn() : 0; }

// Database 1 open (false too before the databases' layer is up).
bool db1_open(void) { return db_initialised() && db_is_open(1); }

u32 first_word(const u8 *data) {
    u32 w = 0;
    if (data != nullptr) {
        std::memcpy(&w, data, 4);
    }
    return w;
}

// Builds and sends one request: the slot, or FEAT_OPREG_NONE when the registry is full.
// carried: bytes that travel behind the request (a block's own bytes), carried_length of them.
u32 post_op(MessageId id, u32 length, u32 owner, const CpOpOps *callbacks, u8 c, u8 d_bit,
            u32 type, u32 value, const u8 *data, u32 data_length, const u8 *carried = nullptr,
            u16 carried_length = 0) {
    const u32 slot = feat_opreg_alloc(owner, callbacks);
    if (slot == FEAT_OPREG_NONE) {
        return FEAT_OPREG_NONE;
    }
    const u32 tail = carried != nullptr ? carried_length : 0;
    auto *m = static_cast<CpOpRequest *>(mem_calloc(1, sizeof(CpOpRequest) + tail));
    m->head = TaskMessage{static_cast<u16>(length + tail), id, MSG_KIND_BUILT};
    if (tail != 0) {
        std::memcpy(reinterpret_cast<u8 *>(m) + length, carried, tail);
    }
    const u8 flags = static_cast<u8>((c != 0 ? kFlagC : 0) | (d_bit != 0 ? kFlagD : 0) |
                                     (type << kTypeShift));
    m->value = value;
    m->word = feat_cp_op_word(slot, flags);
    if (data != nullptr && data_length != 0) {
        std::memcpy(m->data, data, data_length);
    }
    feat_opreg_set_value(slot, m->value, m->word);
    feat_opreg_send(slot, &m->head);
    return slot;
}

u8 emergency_on(void) { return call_u32(g_ops.emergency_on) != 0 ? 1 : 0; }

void access_done(u32 result) {
    if (result == 0) {
        feat_opreg_access_granted();
    } else {
        feat_opreg_data_access_result();
    }
}

void send_flag_off(void) { msg_send_byte(TASK_PERS, FEAT_APPF_MSG_CP_FLAG_OFF, 0); }

constexpr OpRegCallbacks kRegistryCallbacks = {
    feat_opreg_data_access,
    feat_opreg_scan,
    feat_opreg_scan_notify,
    feat_opreg_cp_event_pending,
};

// A configuration field that may be left out: 0 when database 1 is closed or the field or
// instance is absent (the configuration is outside input: its gaps are no reason to stop).
u32 field_or_zero(u32 id, u16 instance) {
    if (!db1_open() || !db_has_instance(nullptr, id, instance)) {
        return 0;
    }
    return db_read_field(nullptr, id, instance, 0, 16, false, false);
}

u8 msg_u8(const TaskMessage *m, u32 at) {
    return at < m->length ? reinterpret_cast<const u8 *>(m)[at] : 0;
}
u16 msg_be16(const TaskMessage *m, u32 at) {  // UI messages carry big-endian words
    return at + 2 <= m->length ? be16_get(reinterpret_cast<const u8 *>(m) + at) : 0;
}

void answer_1c80(u8 node, u8 sub, u32 type) {
    uimsg_send_1c80_to(node, sub, feat_service_class_of(type), 1, 99, 0);
}

// The remembered-entry table.
void recent_save(void) {
    u8 image[FEAT_RECENT_NV_BYTES];
    for (u32 i = 0; i <= FEAT_RECENT_SLOTS; ++i) {
        be16_put(image + 2 * i, g.recent.image[i]);
    }
    if (!nv_begin()) {
        evlog_record(EVLOG_RECENT_NV, __builtin_return_address(0), 0, 0);
        return;
    }
    nv_write(FEAT_RECENT_NV_ITEM, image, sizeof image);
    nv_end(nullptr);
}

void recent_store(u32 slot, u16 value) {
    Recent &r = g.recent;
    if (r.loaded == 0 || r.enabled == 0) {
        return;
    }
    if ((slot & 0x7FFF) >= FEAT_RECENT_SLOTS) {
        evlog_record(EVLOG_RECENT_SLOT, __builtin_return_address(0), slot, value);
        return;
    }
    if (r.image[1 + slot] == value) {
        return;
    }
    r.image[1 + slot] = value;
    recent_save();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CP operation requests.

u32 feat_post_cp_op_1804(u32 owner, const CpOpOps *callbacks, u8 c, u8 d, u32 value) {
    const u8 d_bit = d != 0 ? 1 : emergency_on();
    return post_op(FEAT_CP_OP_TX, 16, owner, callbacks, c, d_bit, 4, value, nullptr, 0);
}

u32 feat_post_cp_op_1809(u32 owner, const CpOpOps *callbacks, u8 c, const u8 *data, u32 value,
                         u8 d) {
    const u8 d_bit = d != 0 ? 1 : (first_word(data) != 0 ? emergency_on() : 0);
    return post_op(FEAT_CP_OP_SIGNAL, 40, owner, callbacks, c, d_bit, 2, value, data,
                   FEAT_CP_OP_1809_DATA);
}

u32 feat_post_cp_op_request(u32 owner, const CpOpOps *callbacks, u8 c, const u8 *data, u32 value,
                            u8 d) {
    const u32 type = first_word(data) == 1 ? 3 : 2;
    return post_op(FEAT_CP_OP_REQUEST, 56, owner, callbacks, c, d, type, value, data,
                   FEAT_CP_OP_180A_DATA);
}

u32 feat_post_cp_op_request_carrying(u32 owner, const CpOpOps *callbacks, u8 c, const u8 *data,
                                     u32 value, u8 d, const u8 *carried, u16 carried_length) {
    const u32 type = first_word(data) == 1 ? 3 : 2;
    return post_op(FEAT_CP_OP_REQUEST, 56, owner, callbacks, c, d, type, value, data,
                   FEAT_CP_OP_180A_DATA, carried, carried_length);
}

u32 feat_post_cp_op_180b(u32 owner, const CpOpOps *callbacks, u8 c, const u8 *data, u32 value,
                         u8 d) {
    return post_op(FEAT_CP_OP_180B, 36, owner, callbacks, c, d, 2, value, data,
                   FEAT_CP_OP_180B_DATA);
}

// ---------------------------------------------------------------------------------------------
// The registry's callbacks.

u32 feat_opreg_data_access(void) {
    if (g_ops.data_access == nullptr) {
        return 0;
    }
    const u32 answer = g_ops.data_access(access_done);
    return answer == 0 ? 0 : answer == 2 ? 1 : 2;
}

void feat_opreg_scan(void) {
    if (g_ops.scan_request != nullptr) {
        g_ops.scan_request();
    }
}

void feat_opreg_scan_notify(void) {
    feat_opreg_scan();
    sci_tx_window_start(send_flag_off);
}

u32 feat_opreg_cp_event_pending(void) { return call_u32(g_ops.cp_event_pending); }

void feat_appf_set_service_ops(const AppfServiceOps *ops) {
    g_ops = ops != nullptr ? *ops : AppfServiceOps{};
}

// ---------------------------------------------------------------------------------------------
// Relays and start-up.

void feat_appf_on_0c33(const TaskMessage *) {
    g.cp_flag = 1;
    msg_send_byte(TASK_PERS, FEAT_APPF_MSG_CP_FLAG_ON, 0);
}

void feat_appf_on_0c34(const TaskMessage *) {
    g.cp_flag = 0;
    if (g_ops.end_pdata_wait != nullptr) {
        g_ops.end_pdata_wait(0);
    }
    send_flag_off();
}

void feat_appf_on_0c0d(const TaskMessage *) {
    if (feat_emerg_is_active() != 0) {
        feat_emerg_proc_channel_ready();
    }
}

u8 feat_appf_get_word7(void) { return g.cp_flag; }

void feat_appf_init(void) {
    g.cp_flag = 0;
    feat_opreg_init(&kRegistryCallbacks);
    feat_ptt_init();
}

// ---------------------------------------------------------------------------------------------
// User requests.

void feat_post_user_request(u32 entry, u8 node, u8 sub, u8 d, u16 e, u32 flag) {
    alignas(8) u8 m[20] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    *head = TaskMessage{sizeof m, 0x2800, MSG_KIND_INLINE};
    m[8] = node;
    m[9] = sub;
    std::memcpy(m + 12, &entry, 4);
    m[16] = static_cast<u8>(flag);
    m[17] = d;
    std::memcpy(m + 18, &e, 2);
    msg_send_copy(TASK_PERS, head);
}

void feat_post_entry_notice(u16 entry, u8 node, u8 sub) {
    auto *m = static_cast<TaskMessage *>(mem_calloc(1, 20));
    *m = TaskMessage{20, FEAT_MSG_ENTRY_NOTICE, MSG_KIND_BUILT};
    u8 *b = reinterpret_cast<u8 *>(m);
    b[8] = node;
    b[9] = sub;
    b[10] = board_local_platform();
    b[11] = board_local_sub_id();
    be16_put(b + 12, entry);
    be32_put(b + 16, 1);
    msg_send(TASK_PERS, FEAT_MSG_ENTRY_NOTICE, m);
}

u32 feat_appf_set_request(u16 key, u16 list, u8 use_memory, u8 node, u8 sub) {
    u16 member = FEAT_RECENT_NONE;
    u16 remembered = 0;
    u8 is_member = 0;
    if (use_memory != 0 && key != 0 && feat_recent_get(key - 1u, &remembered, &is_member) != 0) {
        if (is_member == 0) {
            feat_post_user_request(remembered, node, sub, 0, 0xFFFF, 1);
            return 1;
        }
        member = remembered;
    } else {
        const u16 entry = db1_open() ? cfg_find_entry(key, list, true) : CFG_NONE;
        const u16 found = db1_open() ? cfg_list_find(key, list) : CFG_NONE;
        if (entry != CFG_NONE && found != CFG_NONE) {
            evlog_record(EVLOG_ENTRY_AND_MEMBER, __builtin_return_address(0), key, list);
        }
        if (entry != CFG_NONE) {
            feat_post_user_request(entry, node, sub, 0, 0xFFFF, 1);
            return 1;
        }
        member = found;
    }
    if (member == FEAT_RECENT_NONE) {
        return 0;
    }
    const u32 kind = field_or_zero(0x11006, member);
    if (db1_open() && field_or_zero(0x11002, member) == 0 && kind >= 1 && kind <= 3) {
        return 0;
    }
    feat_post_entry_notice(member, node, sub);
    return 1;
}

void feat_key_select(const TaskMessage *message, u16 key) {
    const u8 node = msg_u8(message, 8);
    const u8 sub = msg_u8(message, 9);
    const u16 list = msg_be16(message, 16);
    const u16 selector = msg_be16(message, 18);
    u32 sent = 0;
    if (selector == 0) {
        sent = feat_appf_set_request(key, list, 0, node, sub);
    } else {
        u16 value = CFG_NONE;
        if (cfg_find_entry_by_position(list, &value) || cfg_find_list_by_key32(list, &value)) {
            sent = feat_appf_set_request(value, list, 0, node, sub);
        }
    }
    if (sent == 0) {
        answer_1c80(node, sub, 14);
    }
}

void feat_key_select_list(const TaskMessage *message, u16 key) {
    const u8 node = msg_u8(message, 8);
    const u8 sub = msg_u8(message, 9);
    u16 list = msg_be16(message, 16);
    const u16 selector = msg_be16(message, 18);
    g.select_list = list;
    if (selector == 0 && list == 0) {
        return;
    }
    if (selector != 0 && list == 0) {
        if (key == selector) {
            return;
        }
        list = 1;
    }
    feat_key_select_by_table(node, sub, list, selector != 0 ? selector : key, selector != 0);
}

void feat_key_select_by_table(u8 node, u8 sub, u16 list, u16 key, u8 use_memory) {
    if (feat_opreg_busy() != 0) {
        answer_1c80(node, sub, 13);
        return;
    }
    const u16 count = db1_open() ? db_record_count(nullptr, 0x1DAFF) : 0;
    for (u16 i = 0; i < count; ++i) {
        if (field_or_zero(0x1DA03, i) != key || field_or_zero(0x1DA01, i) != list) {
            continue;
        }
        const u16 target = static_cast<u16>(field_or_zero(0x1DA02, i));
        if (target != 0xFFFF && feat_appf_set_request(key, target, use_memory, node, sub) != 0) {
            return;
        }
        break;
    }
    answer_1c80(node, sub, 14);
}

u32 feat_key_select_remembered(u8 node, u8 sub, u16 key) {
    if (g.select_list == 0) {
        return 0;
    }
    feat_key_select_by_table(node, sub, g.select_list, key, 1);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The remembered-entry table.

void feat_recent_load(u8 reset, u8 allow) {
    Recent &r = g.recent;
    if (r.loaded != 0) {
        return;
    }
    r.loaded = 1;
    r.enabled = 0;
    r.restore = (allow != 0 && reset == 0) ? 1 : 0;
    const u16 n = db1_open() ? db_record_count(nullptr, 0x108FF) : 0;
    if (n <= 1 || field_or_zero(0x12629, 0) == 0 || r.restore == 0) {
        return;  // disabled; the pending entry is kept
    }
    u8 image[FEAT_RECENT_NV_BYTES];
    const int read = nv_read(FEAT_RECENT_NV_ITEM, image, sizeof image);
    for (u32 i = 0; i <= FEAT_RECENT_SLOTS; ++i) {
        r.image[i] = be16_get(image + 2 * i);
    }
    if (read == 0 || r.image[0] == 0 || r.image[0] != n) {
        r.image[0] = n;
        for (u32 i = 1; i <= FEAT_RECENT_SLOTS; ++i) {
            r.image[i] = FEAT_RECENT_NONE;
        }
        recent_save();
    }
    r.enabled = r.image[0] > 1 ? 1 : 0;
    const u16 pending = r.pending;
    r.pending = FEAT_RECENT_NONE;
    if (pending == FEAT_RECENT_NONE) {
        return;
    }
    if ((pending & FEAT_RECENT_MEMBER) != 0) {
        feat_recent_store_member(static_cast<u16>(pending & ~FEAT_RECENT_MEMBER));
    } else {
        feat_recent_store_entry(pending);
    }
}

void feat_recent_store_entry(u16 entry) {
    if (g.recent.loaded == 0) {
        g.recent.pending = entry;
        return;
    }
    if (g.recent.enabled == 0) {
        return;
    }
    recent_store(static_cast<u32>(cfg_entry_key(entry)) - 1u, entry);
}

void feat_recent_store_member(u16 member) {
    if (g.recent.loaded == 0) {
        g.recent.pending = static_cast<u16>(member | FEAT_RECENT_MEMBER);
        return;
    }
    if (g.recent.enabled == 0) {
        return;
    }
    if (field_or_zero(0x11002, member) == 1 || field_or_zero(0x11006, member) == 0) {
        recent_store(static_cast<u32>(cfg_list_key(member)) - 1u,
                     static_cast<u16>(member | FEAT_RECENT_MEMBER));
    }
}

u32 feat_recent_get(u32 slot, u16 *entry, u8 *is_member) {
    const Recent &r = g.recent;
    if (r.loaded == 0 || r.enabled == 0) {
        return 0;
    }
    if (slot >= FEAT_RECENT_SLOTS) {
        evlog_record(EVLOG_RECENT_SLOT, __builtin_return_address(0), slot, 0);
        return 0;
    }
    const u16 v = r.image[1 + slot];
    if (v == FEAT_RECENT_NONE) {
        return 0;
    }
    if (entry != nullptr) {
        *entry = static_cast<u16>(v & 0x7FFF);
    }
    if (is_member != nullptr) {
        *is_member = (v & FEAT_RECENT_MEMBER) != 0 ? 1 : 0;
    }
    return 1;
}

void feat_appf_reset_for_tests(void) {
    g = State{0, 0, kRecentStart};
    g_ops = AppfServiceOps{};
}
u16 feat_recent_pending_for_tests(void) { return g.recent.pending; }
u8 feat_recent_enabled_for_tests(void) { return g.recent.enabled; }

// The acknowledged-request sender keeps no request pending (it takes none), so there is nothing
// to stop.
void feat_appc_stop(void) {}

// The user-request feature cannot be started in this radio: the toggle answers the failed start
// (1, not available).
u32 feat_appf_toggle(void) { return 1; }
