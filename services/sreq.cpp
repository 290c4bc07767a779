// services/sreq.cpp: the service-request manager.
// MINIMAL BODY until the manager is built: requests are completed with result 1 and released,
// nothing is ever active.
#include "services/sreq.h"

#include "hooks/heap.h"

namespace {
SreqCallStateListener call_listener = nullptr;
u32 call_state = 0;
u8 call_flag = 0;

void dispose(u32 word1, u32 word2, void *client, const ServiceOps *ops) {
    if (ops && ops->complete) ops->complete(word1, word2, client, SREQ_RESULT_FAILED);
    if (!ops || !ops->release || ops->release(client) != 0) mem_free(client);
}
}  // namespace

const ServiceKindRow *sreq_kind_row(u32) { return nullptr; }
void sreq_init(void) { call_state = 0; call_flag = 0; }
u8 sreq_submit(u16, u32, u32 word1, u32 word2, void *client, const ServiceOps *ops) {
    dispose(word1, word2, client, ops);
    return 0;
}
u8 sreq_end_active_on_event(u32) { return 0; }
void sreq_end_active(u32) {}
u8 sreq_cancel_user_requests(void) { return 0; }
u8 sreq_cancel_active_user_request(void) { return 0; }
u8 sreq_user_request_queued(void) { return 0; }
u8 sreq_drop_queued_kinds_36_to_42_47(void) { return 0; }
bool sreq_kind_cancellable(u32) { return false; }
u32 sreq_get_active_kind(void) { return 0; }
u16 sreq_get_active_network(void) { return SREQ_NO_CHANNEL; }
void *sreq_get_active_client(void) { return nullptr; }
void *sreq_get_head_client(void) { return nullptr; }
u16 sreq_get_head_network(void) { return SREQ_NO_CHANNEL; }
u8 sreq_head_matches_active(void) { return 0; }
u16 sreq_get_active_system_kind(void) { return 7; }
u8 sreq_active_call_lock_held(void) { return 0; }
u8 sreq_same_request_pending(void) { return 0; }
u32 sreq_queue_count(void) { return 0; }
u32 sreq_stack_depth(void) { return 0; }
void sreq_note_call_started(u8 flag) { call_state = 1; call_flag = flag; }
u8 sreq_call_started(void) { return call_state == 1; }
void sreq_reset_call_state(u8) { call_state = 0; call_flag = 0; }
void sreq_set_call_state(u8 flag) { call_state = 1; call_flag = flag; }
u8 sreq_call_state_flag(void) { return call_flag; }
void sreq_set_call_state_listener(SreqCallStateListener listener) { call_listener = listener; }
u32 sreq_on_access_result(u32) { return 0; }
void sreq_on_data_granted(u32, u32, u32) {}
void sreq_on_data_ended(u32, u32, u32, u32) {}
void sreq_finish_active(u32, u32, u32, void *) {}
u8 sreq_start_next(void) { return 0; }
void sreq_resume_bottom(void) {}
u32 sreq_selection_hook(u16 *value) { *value = 0xFFFF; return 0; }
