// ui/engine/ui_reactions.cpp
#include "ui/engine/ui_reactions.h"

#include <cstring>

#include "runtime/task.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/uimsg_head.h"

// MINIMAL BODY until the engine core's reactions are built: nothing happens; results say handled, nothing set.
void ui_engine_call_redraw(void) {}
u8 ui_on_msg_1c42(const TaskMessage *) { return 0; }
void ui_on_msg_1c48(const TaskMessage *) {}
void ui_on_msg_1c60(const TaskMessage *) {}
void ui_on_msg_1c62(const TaskMessage *) {}
void ui_on_msg_1c63(const TaskMessage *) {}
void ui_on_msg_1c72(const TaskMessage *) {}
void ui_on_msg_1c7b(const TaskMessage *) {}
void ui_on_msg_1c9e(const TaskMessage *) {}
void ui_on_msg_1cd2(const TaskMessage *) {}
u8 ui_heads_flag_any(void) { return 0; }
u8 ui_op_state_not_1(void) { return 1; }
u32 ui_head_state_word(u8) { return 0; }

void ui_on_input_report(const TaskMessage *msg) {
    alignas(8) u8 m[16] = {};
    const TaskMessage head{sizeof m, UIENG_MSG_INPUT_CHANGE, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    const u32 kind = uimsg_u32(msg, 12);
    std::memcpy(m + 8, &kind, sizeof kind);
    m[12] = uimsg_u8(msg, 16);
    msg_send_copy(TASK_UIMMI_ENGINE, reinterpret_cast<const TaskMessage *>(m));
}
