// ui/engine/ui_reactions.cpp
#include "ui/engine/ui_reactions.h"

#include <cstring>

#include "runtime/task.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_keys.h"

namespace {

// The lock status of the head that sent the message; null when no valid head with a state record
// has that node, or the message is shorter than its layout.
UiLockStatus *lock_of(const TaskMessage *m, u32 bytes) {
    u8 index = UI_HEAD_INDEX_NONE;
    if (m->length < bytes || !uimsg_has_head(m) || ui_head_from_node(uimsg_src_node(m), &index) == 0 ||
        ui_head_valid(index) == 0) {
        return nullptr;
    }
    const UiHeadRecord *r = ui_head_record(index);
    return r != nullptr && r->state != nullptr ? &r->state->lock : nullptr;
}

}  // namespace

void ui_on_msg_1c60(const TaskMessage *m) {
    UiLockStatus *l = lock_of(m, uimsg_1c60::BYTES);
    if (l == nullptr) {
        return;
    }
    switch (uimsg_u32(m, uimsg_1c60::VALUE)) {
    case 5: l->lock_on = 1; break;
    case 6: l->lock_on = 0; break;
    default: break;
    }
}

void ui_on_msg_1c62(const TaskMessage *m) {
    UiLockStatus *l = lock_of(m, uimsg_1c62::BYTES);
    if (l != nullptr) {
        l->lock_state = uimsg_u32(m, uimsg_1c62::STATE);
    }
}

void ui_on_msg_1c63(const TaskMessage *m) {
    UiLockStatus *l = lock_of(m, uimsg_1c63::BYTES);
    if (l == nullptr) {
        return;
    }
    l->lock_a = uimsg_u32(m, uimsg_1c63::A);
    l->lock_b = uimsg_u32(m, uimsg_1c63::B);
    l->lock_f = uimsg_u32(m, uimsg_1c63::F);
    l->lock_d = uimsg_u8(m, uimsg_1c63::D);
    l->lock_c = uimsg_u8(m, uimsg_1c63::C);
    l->lock_e = uimsg_u8(m, uimsg_1c63::E);
    l->lock_g = uimsg_u32(m, uimsg_1c63::STATE);
}

void ui_on_input_report(const TaskMessage *msg) {
    alignas(8) u8 m[16] = {};
    const TaskMessage head{sizeof m, UIENG_MSG_INPUT_CHANGE, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    const u32 kind = uimsg_u32(msg, 12);
    std::memcpy(m + 8, &kind, sizeof kind);
    m[12] = uimsg_u8(msg, 16);
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<const TaskMessage *>(m));
}
