// services/pers_task_handlers.cpp
#include "services/pers_task_handlers.h"

// MINIMAL BODIES until the personalities' handlers are built: nothing is handled.
void pers_normal_handler(TaskMessage *) {}
void pers_start_normal(void) {}
void pers_post_audio_activity(u32) {}
void pers_user_session(TaskMessage *) {}
void pers_selection_done(u32, u32, u32, u32) {}
void pers_audio_activity(u32, u16 *, u16 *) {}
void pers_shutdown_hook(void (*)(u32)) {}
void pers_common_handler(TaskMessage *) {}
void pers_test_handler(TaskMessage *) {}
void pers_set_pending_test_command(u32) {}
u32 pers_pending_test_command(void) { return 0; }
void pers_complete_test_command(MessageId) {}
void pers_send_cp_word_pair(u32, u32) {}
void pers_post_ui_status(MessageId) {}
void pers_set_radio_class(u32, u16, bool) {}
void pers_emergency_notice_on(TaskMessage *) {}
void pers_emergency_notice_off(TaskMessage *) {}
void pers_test_digit_report(const u8 *) {}
bool pers_node_trusted(u8) { return false; }
void pers_handlers_test_reset(void) {}
