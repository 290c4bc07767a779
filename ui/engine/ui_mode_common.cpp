// ui/engine/ui_mode_common.cpp
#include "ui/engine/ui_mode_common.h"

// MINIMAL BODY until the common operations are built: every message is ignored.
void ui_mode_message_base(TaskMessage *) {}
// MINIMAL BODY until the common operations are built: every message is ignored.
void ui_mode_message_operational(TaskMessage *) {}
// MINIMAL BODY until the common operations are built: every message is ignored.
void ui_common_internal_message(TaskMessage *) {}
// MINIMAL BODY until the common operations are built: every message is ignored.
void ui_common_engine_message(TaskMessage *) {}
// MINIMAL BODY until the common operations are built: no id is head-independent.
u32 ui_msg_head_independent(const UiMessage *) { return 0; }
// MINIMAL BODY until the common operations are built: only the own node.
u32 ui_msg_system_request_allowed(const TaskMessage *) { return 0; }
// MINIMAL BODY until the common operations are built: keys are ignored.
void ui_mode_key_base(TaskMessage *) {}
// MINIMAL BODY until the common operations are built: nothing is recorded.
void ui_key_bookkeeping(const TaskMessage *) {}
// MINIMAL BODY until the common operations are built: the flags stay clear.
u8 ui_operational_get(void) { return 0; }
void ui_operational_set(u8) {}
u8 ui_operating_state_entered_get(void) { return 0; }
u8 ui_startup_params_received_get(void) { return 0; }
void ui_startup_params_received_set(void) {}
u32 ui_key23_holder_get(void) { return UIMSG_NODE_NONE; }
u32 ui_key23_held(void) { return 0; }
u32 ui_key24_update(u32, u32) { return 0; }
u32 ui_key24_is_up(u32) { return 0; }
u32 ui_key24_last_up(void) { return 1; }
