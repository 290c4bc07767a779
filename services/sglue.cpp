// services/sglue.cpp: the idle request and the relays of the service glue.
#include "services/sglue.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_appf.h"
#include "features/feat_curnet.h"
#include "features/feat_rxmode.h"
#include "features/feat_selection.h"
#include "hooks/heap.h"
#include "lines/ioline_variant.h"
#include "runtime/task.h"
#include "services/dreq_client.h"
#include "services/svc_glue.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u16 kNoTarget = 0xFFFF;

u32 g_idle_slot = SGLUE_NO_SLOT;
u16 g_relay = SGLUE_NO_RELAY;

const DataRequestOps kIdleOps = {
    idle_on_started,
    idle_on_failed,
    nullptr,
    nullptr,
    [](u32, u32, u32, u32, u32) {},  // finished: nothing to do
};

// A message of length bytes on the heap, zeroed, with its id; the caller sends it.
u8 *heap_message(MessageId id, u16 length) {
    auto *b = static_cast<u8 *>(mem_calloc(1, length));
    auto *h = reinterpret_cast<TaskMessage *>(b);
    h->length = length;
    h->id = id;
    h->kind = MSG_KIND_BUILT;
    return b;
}
void send_heap(u32 task, u8 *b) {
    auto *h = reinterpret_cast<TaskMessage *>(b);
    msg_send(task, h->id, h);
}

}  // namespace

void sglue_on_1c7e(u8 on, u8 node, u8 sub) {
    if (on != 0) {
        if (g_idle_slot != SGLUE_NO_SLOT) {
            return;
        }
        const int r = sreq_queue_data_request(SGLUE_IDLE_PRIORITY, node, sub, 1, &g_idle_slot,
                                              &kIdleOps, kNoTarget, 0, 0);
        if (r == 2) {
            g_idle_slot = SGLUE_NO_SLOT;
        } else {
            ioline_post_line_change(SGLUE_IDLE_LINE, 0);
        }
        return;
    }
    if (g_idle_slot != SGLUE_NO_SLOT &&
        sreq_release_data_request(g_idle_slot, node, sub, nullptr) == 1) {
        ioline_post_line_change(SGLUE_IDLE_LINE, 1);
    }
    g_idle_slot = SGLUE_NO_SLOT;
}

void idle_on_started(u32, u32, u32) {
    feat_invalidate_current_network();
    feat_rxmode_stop_restart();
    sreqc_refresh(0);
    pmod_selection_refresh();
}

void idle_on_failed(u32, u32, u32, u32) { g_idle_slot = SGLUE_NO_SLOT; }

u32 sglue_idle_slot(void) { return g_idle_slot; }

// The scan-list edit answers its requester itself (services/scanedit.h) and the list views have
// seen the answer before this: the glue has nothing left to do with it.
void sglue_on_1cad(TaskMessage *) {}

void relay_on_1ced(const TaskMessage *message) {
    const u16 a = uimsg_u16(message, 16);
    const u16 b = uimsg_u16(message, 18);
    g_relay = b;
    u8 *m = heap_message(SGLUE_MSG_RELAY_TO_CP, 12);
    std::memcpy(m + 8, &a, 2);
    std::memcpy(m + 10, &b, 2);
    send_heap(TASK_CP, m);
}

void relay_on_0c30(const TaskMessage *) {
    // The entry selection request of requester node 3 for the last relay value, without a list.
    feat_post_user_request(g_relay, 3, 0, 0, 0xFFFF, 0);

    UiMessageBuf<20> done(SGLUE_MSG_RELAY_DONE);
    const u8 node = board_local_platform();
    const u8 sub = board_local_sub_id();
    done.address(node, sub, node, sub);
    msg_send_copy(TASK_PERS, done.msg());
}

void relay_on_0c32(const TaskMessage *message) {
    u8 *m = heap_message(SGLUE_MSG_CP_NOTICE_OUT, 24);
    for (u32 at = 8; at <= 10; ++at) {
        m[at] = msg_field_u8(message, at);
    }
    for (u32 at = 12; at <= 20; at += 2) {
        const u16 v = msg_field_u16(message, at);
        std::memcpy(m + at, &v, 2);
    }
    send_heap(TASK_PERS, m);
}

void relay_on_2815(const TaskMessage *message) {
    u8 *m = heap_message(SGLUE_MSG_PERS_NOTICE_OUT, 24);
    const u32 x = msg_field_u8(message, 8);
    const u32 y = msg_field_u8(message, 9);
    const u16 z = msg_field_u16(message, 10);
    std::memcpy(m + 8, &x, 4);
    std::memcpy(m + 12, &y, 4);
    std::memcpy(m + 16, &z, 2);
    send_heap(TASK_CP, m);
}

void sglue_reset(void) {
    g_idle_slot = SGLUE_NO_SLOT;
    g_relay = SGLUE_NO_RELAY;
}
