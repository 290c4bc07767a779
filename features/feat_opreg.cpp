// features/feat_opreg.cpp
#include "features/feat_opreg.h"

// MINIMAL BODY until the operation registry is built: every slot is refused.
void feat_opreg_set_service_ops(const OpRegServiceOps *) {}
void feat_opreg_init(const OpRegCallbacks *) {}
u32 feat_opreg_alloc(u32, const CpOpOps *) { return FEAT_OPREG_NONE; }
void feat_opreg_set_value(u32, u32, u32) {}
u32 feat_opreg_busy(void) { return 0; }
void feat_opreg_send(u32, TaskMessage *) {}
void feat_opreg_release(u32) {}
void feat_opreg_clear_channel(void) {}
void feat_opreg_free(u32) {}
void feat_opreg_idle_notice(void) {}
void feat_opreg_on_0c0b(const TaskMessage *) {}
void feat_opreg_on_0c0a(const TaskMessage *) {}
void feat_opreg_on_0c09(const TaskMessage *) {}
void feat_opreg_on_0c08(const TaskMessage *) {}
void feat_opreg_on_0c0e(const TaskMessage *) {}
void feat_opreg_access_granted(void) {}
void feat_opreg_data_access_result(void) {}
void feat_head_register(const TaskMessage *) {}
void feat_head_request(const TaskMessage *) {}
void feat_head_unregister(const TaskMessage *) {}
u16 feat_cfg_13b01_of(u32) { return 0; }
u32 feat_opreg_access_state(void) { return 0; }
u32 feat_opreg_waiting_count(void) { return 0; }
u32 feat_opreg_active_head(void) { return FEAT_OPREG_NONE; }
u32 feat_opreg_next_of(u32) { return FEAT_OPREG_NONE; }
u8 feat_head_registered_sub(void) { return 0; }
