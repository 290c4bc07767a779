// features/feat_emerg.cpp
#include "features/feat_emerg.h"

namespace {
EmergencyRecord g_record{};
}  // namespace

// MINIMAL BODY until the emergency controller is built: no emergency is ever raised.
void feat_emerg_set_ops(const FeatEmergOps *) {}
void feat_emerg_init(void) {}
void feat_emerg_feed(u32) {}
u8 feat_emerg_request(u32, u32, u32, u32, u32) { return 0; }
u8 feat_emerg_is_active(void) { return 0; }
u8 feat_emerg_is_ending(void) { return 0; }
u32 feat_emerg_get_type(void) { return 2; }
u8 feat_emerg_in_acknowledged_alarm(void) { return 0; }
u8 feat_emerg_procedure_not_at_step7(void) { return 0; }
u8 feat_emerg_is_starting(void) { return 0; }
void feat_emerg_post_status(u32, u8, u8, u32) {}
void feat_emerg_on_request_msg(const TaskMessage *) {}
void feat_emerg_on_service_msg(u32, u8, u8) {}
void feat_emerg_on_mask_msg(const TaskMessage *) {}
void feat_emerg_held_request_done(void) {}
u8 feat_emerg_net_alarm_option(void) { return 0; }
bool feat_emerg_handle_message(const TaskMessage *) { return false; }
EmergencyRecord *feat_emerg_record(void) { return &g_record; }
void feat_emerg_reset_record(void) {}
void feat_emerg_set_event4_value(u8) {}
u32 feat_emerg_state_for_tests(void) { return 0; }
