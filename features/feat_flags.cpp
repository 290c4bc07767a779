// features/feat_flags.cpp
#include "features/feat_flags.h"

#include <cstring>
#include <ctime>

#include "board/platform_table.h"
#include "features/feat_lines.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "instrumentation/smlog.h"
#include "platform/byteorder.h"
#include "runtime/crash.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/nv_store.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 kFieldRecorderUseNv = 0x22629;  // database 2: the enable state is NV item 2
constexpr u32 kFieldRecorderEnable = 0x22628;
constexpr u32 kFieldChannelNetwork = 0x10701;  // channel-list entry: its channel
constexpr u32 kFieldNetworkOfChannel = 0x10518;
constexpr u32 kFieldNetworkFlag = 0x1153E;
constexpr u32 kField1F503 = 0x1F503;
constexpr u8 kSubForwarded = 4;

FeatFlagsOps g_ops{};
FeatRecorderOps g_recorder_ops{};
FeatTimeFn g_time = nullptr;

u8 g_nv62_copy = 0;
u8 g_nv62_armed = 0;

struct Recorder {
    u8 stored;
    u8 enabled;
    u8 active;
} g_rec{};

u8 g_line_mask = 0;

u8 own_node() { return board_local_platform(); }
u8 own_sub() { return board_local_sub_id(); }

template <u32 N>
void post(const UiMessageBuf<N> &m) {
    msg_send_copy(TASK_PERS, m.msg());
}

// Writes one byte item in an NV session; a session that does not open is recorded and the item
// keeps its value.
void nv_store_byte(u32 item, u8 value) {
    if (!nv_begin()) {
        evlog_record(FEAT_FLAGS_EVLOG_NV_WRITE, __builtin_return_address(0), item, value);
        return;
    }
    nv_write(item, &value, 1);
    nv_end(nullptr);
}

u8 nv_byte(u32 item) {
    u8 v = 0;
    nv_read(item, &v, 1);
    return v;
}

u32 ops_u32(u32 (*fn)(void)) { return fn != nullptr ? fn() : 0; }

u32 field(u32 id, u16 instance, u8 width) {
    return db_read_field(nullptr, id, instance, 0, width, false, false);
}

}  // namespace

void feat_flags_set_ops(const FeatFlagsOps *ops) { g_ops = ops != nullptr ? *ops : FeatFlagsOps{}; }
void feat_recorder_set_ops(const FeatRecorderOps *ops) {
    g_recorder_ops = ops != nullptr ? *ops : FeatRecorderOps{};
}
void feat_recorder_set_time_source(FeatTimeFn fn) { g_time = fn; }

// ---------------------------------------------------------------------------------------------
// NV item 61.

void feat_nv61_set_on(u32 write, u8 byte2, u8 byte1) {
    if (write != 0) {
        nv_store_byte(FEAT_NV_FEATURE_61, 0);
    }
    feat_post_ui_event(FEAT_UI_EVENT_FEATURE_61, 1, byte1, byte2);
    cp_send_id_only(FEAT_MSG_CP_FEATURE_ON_A);
    cp_send_id_only(FEAT_MSG_CP_FEATURE_ON_B);
}

void feat_nv61_set_off(u32 write, u8 byte2, u8 byte1) {
    if (write != 0) {
        nv_store_byte(FEAT_NV_FEATURE_61, 1);
    }
    feat_post_ui_event(FEAT_UI_EVENT_FEATURE_61, 0, byte1, byte2);
    cp_send_id_only(FEAT_MSG_CP_FEATURE_OFF_A);
    cp_send_id_only(FEAT_MSG_CP_FEATURE_OFF_B);
}

u8 feat_nv61_get(void) { return nv_byte(FEAT_NV_FEATURE_61); }

u32 feat_nv61_toggle(void) {
    const u32 type = ops_u32(g_ops.network_type);
    const bool allowed =
        type == 1 || type == 2 || (type == 6 && ops_u32(g_ops.sub_mode_query) == 0);
    if (!allowed) {
        return 2;
    }
    if (feat_nv61_get() != 0) {
        feat_nv61_set_on(1, 1, 1);
    } else {
        feat_nv61_set_off(1, 1, 1);
    }
    return 0;
}

void feat_nv61_restore(void) {
    if (feat_nv61_get() != 0) {
        feat_nv61_set_off(0, 1, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// NV item 62.

void feat_nv62_set(u8 value) { nv_store_byte(FEAT_NV_CONFIRM_62, value); }

void feat_nv62_load(void) {
    g_nv62_copy = errdump_failed_restart() ? 1 : nv_byte(FEAT_NV_CONFIRM_62);
}

u8 feat_nv62_flag(void) { return g_nv62_copy; }
void feat_nv62_arm(void) { g_nv62_armed = 1; }

void feat_nv62_confirm(void) {
    if (g_nv62_armed != 0 && g_nv62_copy == 0) {
        g_nv62_copy = 1;
        if (ops_u32(g_ops.personality) == 1 && g_ops.recovery_step != nullptr) {
            g_ops.recovery_step();
        }
    }
    g_nv62_copy = 1;
}

// ---------------------------------------------------------------------------------------------
// Capability bits.

u32 feat_capability_bits(u32 base) {
    u32 bits = base | 0x08 | 0x10 | 0x20;
    if (g_ops.variant_flag != nullptr && g_ops.variant_flag() != 0) {
        bits |= 0x40;
    }
    uimsg_send_capabilities(bits);
    return bits;
}

void uimsg_send_capabilities(u32 bits) {
    UiMessageBuf<16> m(FEAT_MSG_UI_CAPABILITIES);
    m.address(own_node(), own_sub(), own_node(), own_sub());
    m.put32(12, bits);
    post(m);
}

// ---------------------------------------------------------------------------------------------
// Voice recorder.

void feat_recorder_report(u32 state, u32 code) {
    TaskMessage *m = uimsg_heap_new(FEAT_MSG_RECORDER_REPORT, 32, own_node(), 0, own_node(), 0);
    u8 *b = reinterpret_cast<u8 *>(m);
    uimsg_put32(b + 12, state);
    uimsg_put32(b + 16, code);
    struct tm t {};
    if (g_time != nullptr && g_time(&t)) {
        b[20] = static_cast<u8>(t.tm_hour);
        b[21] = static_cast<u8>(t.tm_min);
        b[22] = static_cast<u8>(t.tm_sec);
        b[24] = static_cast<u8>(t.tm_mday);
        b[25] = static_cast<u8>(t.tm_mon + 1);
        uimsg_put16(b + 26, static_cast<u16>(t.tm_year >= 100 ? t.tm_year - 100 : 0));
        uimsg_put32(b + 28, static_cast<u32>(t.tm_wday));
    }
    msg_send(TASK_PERS, FEAT_MSG_RECORDER_REPORT, m);
}

void feat_recorder_enable(u8 on) {
    if (on != 0) {
        const u8 armed = g_recorder_ops.arm != nullptr ? g_recorder_ops.arm() : 0;
        g_rec.enabled = armed != 0 ? 1 : 0;
        feat_recorder_report(2, armed != 0 ? 0 : 6);
    } else {
        if (g_recorder_ops.stop != nullptr) {
            g_recorder_ops.stop();
        }
        g_rec.enabled = 0;
        feat_recorder_report(3, 0);
    }
    if (g_rec.enabled != g_rec.stored) {
        g_rec.stored = g_rec.enabled;
        nv_store_byte(FEAT_NV_RECORDER, g_rec.stored);
    }
}

void feat_recorder_start(void) {
    g_rec.stored = nv_byte(FEAT_NV_RECORDER);
    u8 enabled = 0;
    if (db_is_open(2)) {
        enabled = field(kFieldRecorderUseNv, 0, 8) != 0 ? g_rec.stored
                                                        : (field(kFieldRecorderEnable, 0, 8) != 0);
    }
    u8 armed = 0;
    if (enabled != 0 && g_recorder_ops.arm != nullptr) {
        armed = g_recorder_ops.arm();
    }
    feat_recorder_enable(armed);
    g_rec.stored = g_rec.enabled;
    g_rec.active = 0;
}

void feat_recorder_cancel(void) {
    if (g_rec.active != 0) {
        feat_recorder_report(1, 0);
    }
    if (g_recorder_ops.cancel != nullptr) {
        g_recorder_ops.cancel();
    }
    g_rec.active = 0;
}

void feat_recorder_stop(void) {
    u32 code = 3;
    if (g_rec.enabled != 0) {
        feat_recorder_cancel();
        const u32 status = ops_u32(g_recorder_ops.stop_status);
        if (status != 0) {
            code = status;
        } else {
            switch (ops_u32(g_recorder_ops.result_index)) {
            case 0:
                code = 0;
                break;
            case 1:
                code = 1;
                break;
            case 2:
                code = 5;
                break;
            default:
                code = 4;
                break;
            }
        }
        g_rec.active = 0;
    }
    feat_recorder_report(0, code);
}

void feat_recorder_request(const TaskMessage *m) {
    switch (uimsg_u32(m, 12)) {
    case 0:
        feat_recorder_stop();
        break;
    case 1:
        feat_recorder_cancel();
        break;
    case 2:
        feat_recorder_enable(1);
        break;
    case 3:
        feat_recorder_enable(0);
        break;
    default:
        break;
    }
}

u8 feat_recorder_enabled(void) { return g_rec.enabled; }

// ---------------------------------------------------------------------------------------------
// Start-up and restart notices.

u8 feat_restart_pending(void) {
    const u32 state = ops_u32(g_ops.start_state);
    if (state == 4 || state == 9) {
        return 1;
    }
    return errdump_failed_restart() ? 1 : 0;
}

namespace {
u32 personality_kind(u32 kind) {
    switch (kind) {
    case 4:
        return 1;
    case 5:
        return 2;
    case 3:
        return 3;
    default:
        return 0;
    }
}

void fill_1c6b(UiMessageBuf<FEAT_UI_PERSONALITY_BYTES> &m, u32 kind, u32 value, u8 byte) {
    m.put32(12, kind);
    m.put8(16, byte);
    m.put32(20, value);
    m.put32(24, ops_u32(g_ops.start_state));
    m.put8(28, feat_restart_pending());
}
}  // namespace

void uimsg_send_1c60(u32 a, u32 b) {
    UiMessageBuf<20> m(0x1C60);
    m.address(own_node(), own_sub(), own_node(), own_sub());
    m.put32(12, a);
    m.put32(16, b);
    post(m);
}

void uimsg_send_1c6b(u32 kind, u32 value, u8 byte) {
    UiMessageBuf<FEAT_UI_PERSONALITY_BYTES> m(FEAT_MSG_UI_PERSONALITY);
    m.address(own_node(), own_sub(), own_node(), own_sub());
    fill_1c6b(m, personality_kind(kind), value, byte);
    post(m);
}

void uimsg_send_1c6b_to(u32 kind, u8 node, u32 value, u8 byte) {
    UiMessageBuf<FEAT_UI_PERSONALITY_BYTES> m(FEAT_MSG_UI_PERSONALITY);
    m.address(node, FEAT_UI_START_INFO_SUB, own_node(), kSubForwarded);
    fill_1c6b(m, kind, value, byte);
    post(m);
}

void uimsg_send_1c6a_to(u8 node, u32 a, u32 b, u32 c, u32 d, u32 e, u8 f, u8 g) {
    UiMessageBuf<FEAT_UI_START_INFO_BYTES> m(FEAT_MSG_UI_START_INFO);
    m.address(node, FEAT_UI_START_INFO_SUB, own_node(), own_sub());
    m.put32(12, a);
    m.put32(16, b);
    m.put32(20, c);
    m.put32(24, d);
    m.put32(28, e);
    m.put8(32, f);
    m.put8(33, g);
    post(m);
}

void uimsg_send_1c6c_to(u8 node) {
    UiMessageBuf<12> m(FEAT_MSG_UI_STARTED);
    m.address(node, kSubForwarded, own_node(), kSubForwarded);
    post(m);
}

void feat_post_tx_notice(u8 node, u8 sub, u32 a, u32 b, u8 flag, u32 c) {
    UiMessageBuf<28> m(FEAT_MSG_UI_1C70);
    m.address(node, sub, own_node(), own_sub());
    m.put32(12, a);
    m.put32(16, b);
    m.put8(20, flag);
    m.put32(24, c);
    post(m);
    feat_smlog_three_bytes(static_cast<u8>(a), static_cast<u8>(b), static_cast<u8>(c));
}

void uimsg_send_1c0c(u32 value) {
    UiMessageBuf<16> m(FEAT_MSG_UI_CHANNEL_FLAG);
    m.address(own_node(), own_sub(), own_node(), own_sub());
    m.put32(12, value);
    post(m);
}

namespace {
// The notice is kept in one static message, filled and sent as a copy.
UiMessageBuf<24> g_notice(FEAT_MSG_UI_NOTICE);
}  // namespace

void feat_post_ui_notice(u8 node, u8 sub, u32 a, u32 b, u32 c) {
    g_notice.address(node, sub, own_node(), own_sub());
    g_notice.put32(12, a);
    g_notice.put32(16, b);
    g_notice.put32(20, c);
    post(g_notice);
}

void cp_send_id_only(MessageId id) {
    alignas(8) TaskMessage m{8, id, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &m);
}

void feat_channel_flag_post(u16 index) {
    if (!db_is_open(1)) {
        fatal(1, index, SYS_HERE());
    }
    const u16 channel = static_cast<u16>(field(kFieldChannelNetwork, index, 16));
    const u16 network = static_cast<u16>(field(kFieldNetworkOfChannel, channel, 16));
    uimsg_send_1c0c(field(kFieldNetworkFlag, network, 8) == 1 ? 1 : 0);
}

u8 feat_cfg_1f503(void) { return db_is_open(1) && field(kField1F503, 0, 8) != 0 ? 1 : 0; }

void feat_notice_dispatch(const TaskMessage *m) {
    if (uimsg_u32(m, 12) != 1) {
        return;
    }
    if (uimsg_u32(m, 16) == 1) {
        if (g_ops.notice_on != nullptr) {
            g_ops.notice_on(m);
        }
    } else if (g_ops.notice_off != nullptr) {
        g_ops.notice_off(m);
    }
}

// ---------------------------------------------------------------------------------------------
// Input-line mask.

namespace {
void line_event_apply(void *payload) {
    FeatLineEvent e;
    std::memcpy(&e, payload, sizeof e);
    u8 bit = 0;
    switch (e.function) {
    case 26:
        bit = 0x01;
        break;
    case 27:
        bit = 0x02;
        break;
    case 28:
        bit = 0x04;
        break;
    default:
        return;
    }
    g_line_mask = e.on != 0 ? (g_line_mask | bit) : (g_line_mask & ~bit);
}
}  // namespace

void feat_line_event_post(const FeatLineEvent *event) {
    void *p = msg_alloc_call(TASK_PERS, line_event_apply, sizeof *event);
    std::memcpy(p, event, sizeof *event);
    msg_post(TASK_PERS);
}

void feat_line_mask_clear(void) { g_line_mask = 0; }
u8 feat_line_mask(void) { return g_line_mask; }

// ---------------------------------------------------------------------------------------------
// System-management log records.

namespace {
s16 g_smlog_mode = -1;  // the log mode setting, read once

u32 word_at(const TaskMessage *m, u32 offset) {
    return m->length >= offset + 4 ? be32_get(reinterpret_cast<const u8 *>(m) + offset) : 0;
}
}  // namespace

// A key-press record: the result code of word 16 and the class of word 12, while the log mode
// setting is not 0.
void feat_smlog_call_record(const TaskMessage *m) {
    if (g_smlog_mode < 0) {
        g_smlog_mode = smlog_read_mode_setting();
    }
    if (g_smlog_mode == 0) {
        return;
    }
    u8 *cursor = nullptr;
    SmLogRecord *record = smlog_alloc_record(SMLOG_CAT_KEY_PRESS, &cursor);
    if (record == nullptr) {
        return;
    }
    const u32 code = word_at(m, 16);
    const u32 cls = word_at(m, 12);
    u8 result = 99;
    if (code <= 22) {
        result = static_cast<u8>(code);
    } else if (code >= 30 && code <= 33) {
        result = static_cast<u8>(code - 7);
    }
    smlog_put_u32(&cursor, static_cast<u32>(sys_time_ms()));
    smlog_put_position(&cursor);
    smlog_put_u8(&cursor, result);
    smlog_put_u8(&cursor, cls <= 3 ? static_cast<u8>(cls + 1) : 0);
    smlog_commit_record(record);
}

// A record with no payload of its own (the time and the position) when word 20 is 1 or 2 and
// word 12 is 0.
void feat_smlog_empty_record(const TaskMessage *m) {
    const u32 w20 = word_at(m, 20);
    if ((w20 != 1 && w20 != 2) || word_at(m, 12) != 0) {
        return;
    }
    u8 *cursor = nullptr;
    SmLogRecord *record = smlog_alloc_record(SMLOG_CAT_DIAGNOSTICS, &cursor);
    if (record == nullptr) {
        return;
    }
    smlog_put_u32(&cursor, static_cast<u32>(sys_time_ms()));
    smlog_put_position(&cursor);
    smlog_commit_record(record);
}

void feat_smlog_three_bytes(u8 a, u8 b, u8 c) {
    u8 *cursor = nullptr;
    SmLogRecord *record = smlog_alloc_record(SMLOG_CAT_TEST, &cursor);
    if (record == nullptr) {
        return;
    }
    smlog_put_u32(&cursor, static_cast<u32>(sys_time_ms()));
    smlog_put_position(&cursor);
    smlog_put_u8(&cursor, 0);
    smlog_put_u8(&cursor, a);
    smlog_put_u8(&cursor, b);
    smlog_put_u8(&cursor, c);
    smlog_commit_record(record);
}

namespace {
u8 g_sdi_test_flag = 0;
}  // namespace

void feat_set_sdi_test_flag(u8 flag) { g_sdi_test_flag = flag != 0 ? 1 : 0; }
u8 feat_sdi_test_flag(void) { return g_sdi_test_flag; }
