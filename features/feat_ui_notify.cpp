// features/feat_ui_notify.cpp
#include "features/feat_ui_notify.h"

#include <cstring>

#include "board/platform_table.h"
#include "runtime/task.h"
#include "platform/byteorder.h"

namespace {

void put32(u8 *p, u32 v) { be32_put(p, v); }  // UI message words are big-endian

template <u32 N>
struct Built {
    alignas(8) u8 b[N] = {};
    Built(MessageId id) {
        const TaskMessage head{static_cast<u16>(N), id, MSG_KIND_INLINE};
        std::memcpy(b, &head, sizeof head);
    }
    void send() { msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(b)); }
};

}  // namespace

// MINIMAL BODY until the feature notices are built: the start-up information carries the start
// report's values as they came; the UI service mode is chosen from its word at 12.
void feat_send_ui_start_info(u8 node, u32 a, u32 b, u32 c, u32 d, u32 e, u8 f, u8 g) {
    Built<FEAT_UI_START_INFO_BYTES> m(FEAT_MSG_UI_START_INFO);
    m.b[8] = node;
    m.b[9] = 8;
    m.b[10] = board_local_platform();
    m.b[11] = board_local_sub_id();
    put32(m.b + 12, a);
    put32(m.b + 16, b);
    put32(m.b + 20, c);
    put32(m.b + 24, d);
    put32(m.b + 28, e);
    m.b[32] = f;
    m.b[33] = g;
    m.send();
}

// MINIMAL BODY until the feature notices are built: the personality notice carries its three
// values, addressed to the own node.
void feat_send_ui_1c6b(u32 state, u32 value, u8 byte) {
    Built<FEAT_UI_PERSONALITY_BYTES> m(FEAT_MSG_UI_PERSONALITY);
    m.b[8] = m.b[10] = board_local_platform();
    m.b[9] = m.b[11] = board_local_sub_id();
    put32(m.b + 12, state);
    put32(m.b + 16, value);
    m.b[20] = byte;
    m.send();
}

// MINIMAL BODY until the feature notices are built: the started notice with its node bytes.
void feat_send_ui_1c6c(u8 node) {
    Built<12> m(FEAT_MSG_UI_STARTED);
    m.b[8] = node;
    m.b[9] = 4;
    m.b[10] = board_local_platform();
    m.b[11] = board_local_sub_id();
    m.send();
}

// MINIMAL BODY until the feature notices are built: the notice alone, without its own processing.
void feat_send_ui_1c70(u8 node, u8 sub, u32 a, u32 b, u8 flag, u32 c) {
    Built<28> m(FEAT_MSG_UI_1C70);
    m.b[8] = node;
    m.b[9] = sub;
    m.b[10] = board_local_platform();
    m.b[11] = board_local_sub_id();
    put32(m.b + 12, a);
    put32(m.b + 16, b);
    m.b[20] = flag;
    put32(m.b + 24, c);
    m.send();
}

// MINIMAL BODY until NV item 32's feature is built: nothing is kept.
u32 feat_nv32_value(u32 *value) {
    *value = 0;
    return 0;
}

// MINIMAL BODY until the radio features are built: the notes and handlers below do nothing.
void feat_on_pers_started(void) {}
void feat_nv61_reapply(void) {}
void feat_1c7e_op0(TaskMessage *, u16) {}
void feat_1c7e_op2(TaskMessage *, u16) {}
void feat_1c7e_op3(u8, u8) {}
void feat_2c00_note(u16) {}
void feat_2c16_note(u16) {}
void tprof_on_1c3d(void) {}
void tprof_on_1c5d(TaskMessage *) {}
void tprof_on_1c5e(TaskMessage *) {}
void tprof_on_1c89(TaskMessage *) {}
void tprof_on_2001(void) {}
void tprof_on_2002(void) {}
void tprof_on_2c26(u8, u8) {}
void tprof_on_2c27(u8, u8) {}
void tprof_on_2c28(u8, u8) {}
void tprof_on_2c5c(void) {}
void tprof_on_2c5d(u8) {}
void tprof_set_hold(void) {}
void tprof_clear_hold(void) {}
void tprof_select(u32, u32) {}
void tprof_start(u32, u32) {}
