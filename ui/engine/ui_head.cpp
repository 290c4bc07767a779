// ui/engine/ui_head.cpp
#include "ui/engine/ui_head.h"



// MINIMAL BODY until this component is built: does nothing.
u8 ui_current_head(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_is_current(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_current_head_slot(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_count_get(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_has_two_heads(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_has_two_heads_b(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_valid(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_from_node(u8, u8 *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_node(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_current_head_node(u8 *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_msg_from_known_head(const UiMessage *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_msg_from_current_head(const UiMessage *) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_first_noncurrent_head(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_no_current_head(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
UiHeadRecord * ui_head_record(u8) { return nullptr; }
// MINIMAL BODY until this component is built: does nothing.
void ui_head_name(char *, u8, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_set_name(const char *, u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_designated_slot_init(void) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_slot_is_designated(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_designated_slot_update(const UiMessage *) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_attach(u8, u32, u8) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_select_head(u8) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_switch_head(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_switch_head_to(u8) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_activate(u8) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
void ui_head_tell_others(u16) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_tell_current(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_store_head_count(u32) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_activity_off_request(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_activity_on_request(void) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_arrangement_flag_get(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_arrangement_switched(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_flag_off_a(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_flag_off_b(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_flag_off_c(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_flag_on(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
const UiMessage * ui_head_msg_ignore(const UiMessage *) { return nullptr; }
// MINIMAL BODY until this component is built: does nothing.
void ui_head_function_query(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_arrangement_step(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_arrangement_reset(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_arrangement_restore(void) {}
// MINIMAL BODY until this component is built: does nothing.
void ui_head_arrangement_ensure(void) {}
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_arrangement_active(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u8 ui_head_arrangement_is_2(void) { return 0; }
// MINIMAL BODY until this component is built: does nothing.
u32 ui_head_arrangement_get(void) { return 0; }
