// services/chan_notify.cpp
#include "services/chan_notify.h"

// MINIMAL BODY until the channel notifications are built: every operation does nothing and answers 0.
void dreq_send_load_channel(u16, u8, u8) {}
void dreq_send_load_none(void) {}
void dreq_start_list(u16, u16) {}
void dreq_send_home_report(u32, u32, u16, u8) {}
void dreq_on_load_done(TaskMessage *) {}
void dreq_on_load_failed(TaskMessage *) {}
void dreq_on_list_started(TaskMessage *) {}
void dreq_on_list_failed(TaskMessage *) {}
void dreq_on_returned_home(TaskMessage *) {}
void dreq_on_left_home(TaskMessage *) {}
void dreq_on_list_step(TaskMessage *) {}
void dreq_relay_link_report(TaskMessage *) {}
bool chan_notify_handle(TaskMessage *) { return false; }
void dreq_on_registration_event(u32) {}
void dreq_on_registration_timeout(void) {}
void dreq_stop_registration_wait(void) {}
int sreq_svc_link_ready(void) { return 0; }
void dreq_follow_announced_group(void) {}
void dreq_finish_lone_base_start(void) {}
void dreq_left_completion(void) {}
void dreq_returned_completion(void) {}
void chan_notify_reset(void) {}
