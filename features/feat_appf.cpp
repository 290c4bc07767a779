// features/feat_appf.cpp
#include "features/feat_appf.h"

#include <cstring>

#include "runtime/task.h"

// MINIMAL BODY until the CP operation requests are built: nothing is sent, no slot is taken.
u32 feat_post_cp_op_1804(u32, const CpOpOps *, u8, u8, u32) { return FEAT_OPREG_NONE; }
u32 feat_post_cp_op_1809(u32, const CpOpOps *, u8, const u8 *, u32, u8) { return FEAT_OPREG_NONE; }
u32 feat_post_cp_op_request(u32, const CpOpOps *, u8, const u8 *, u32, u8) { return FEAT_OPREG_NONE; }
u32 feat_post_cp_op_180b(u32, const CpOpOps *, u8, const u8 *, u32, u8) { return FEAT_OPREG_NONE; }
u32 feat_opreg_data_access(void) { return 0; }
void feat_opreg_scan(void) {}
void feat_opreg_scan_notify(void) {}
u32 feat_opreg_cp_event_pending(void) { return 0; }
void feat_appf_set_service_ops(const AppfServiceOps *) {}
void feat_appf_on_0c33(const TaskMessage *) {}
void feat_appf_on_0c34(const TaskMessage *) {}
void feat_appf_on_0c0d(const TaskMessage *) {}
u8 feat_appf_get_word7(void) { return 0; }
void feat_appf_init(void) {}
u32 feat_appf_set_request(u16, u16, u8, u8, u8) { return 0; }
void feat_post_entry_notice(u16, u8, u8) {}
void feat_key_select(const TaskMessage *, u16) {}
void feat_key_select_list(const TaskMessage *, u16) {}
void feat_key_select_by_table(u8, u8, u16, u16, u8) {}
u32 feat_key_select_remembered(u8, u8, u16) { return 0; }
void feat_recent_load(u8, u8) {}
void feat_recent_store_entry(u16) {}
void feat_recent_store_member(u16) {}
u32 feat_recent_get(u32, u16 *, u8 *) { return 0; }
void feat_appf_reset_for_tests(void) {}
u16 feat_recent_pending_for_tests(void) { return FEAT_RECENT_NONE; }
u8 feat_recent_enabled_for_tests(void) { return 0; }

void feat_post_user_request(u32 entry, u8 node, u8 sub, u8 d, u16 e, u32 flag) {
    alignas(8) u8 m[20] = {};
    TaskMessage *head = reinterpret_cast<TaskMessage *>(m);
    head->length = sizeof m;
    head->id = 0x2800;
    head->kind = MSG_KIND_INLINE;
    m[8] = node;
    m[9] = sub;
    std::memcpy(m + 12, &entry, 4);
    m[16] = static_cast<u8>(flag);
    m[17] = d;
    std::memcpy(m + 18, &e, 2);
    msg_send_copy(TASK_PERS, head);
}
