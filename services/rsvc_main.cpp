// services/rsvc_main.cpp
#include "services/rsvc_main.h"

// MINIMAL BODY until the main handler and the radio-state timers are built: nothing happens.
void rsvc_main_handle(TaskMessage *) {}
void rsvc_idle_init(void) {}
void rsvc_idle_restart(void) {}
void rsvc_idle_expired(void) {}
u32 rsvc_idle_applies(void) { return 0; }
u32 rsvc_idle_configured(void) { return 0; }
void rsvc_activity_notice(u32) {}
void rsvc_activity_notice_1(void) {}
void rsvc_activity_notice_2(void) {}
void rsvc_activity_timer_init(MessageId) {}
void rsvc_activity_flush(void) {}
void rsvc_holdoff_init(void) {}
void rsvc_send_start_event(u8) {}
void rsvc_post_start_state(void) {}
void rsvc_main_reset_for_tests(void) {}
