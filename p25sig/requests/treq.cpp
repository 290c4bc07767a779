// p25sig/requests/treq.cpp
#include "p25sig/requests/treq.h"

#include <cstring>

#include "hooks/heap.h"

// MINIMAL BODY until the outbound request queue is built: requests are made and dropped.
OutboundRequest *treq_new_request(u32 opcode, u32 mfid, u8 await_answer, u32 access_priority) {
    auto *r = static_cast<OutboundRequest *>(mem_alloc(sizeof(OutboundRequest)));
    std::memset(r, 0, sizeof *r);
    r->opcode = static_cast<u16>(opcode & 0x3F);
    r->mfid = static_cast<u16>(mfid);
    r->await_answer = await_answer;
    r->access_priority = access_priority;
    r->tx_flag = 1;
    r->length = 10;
    r->payload[0] = static_cast<u16>(0x80 | (opcode & 0x3F));
    r->payload[1] = static_cast<u16>(mfid & 0xFF);
    return r;
}
u32 treq_target_on_site(u16, u32, u16, u32) { return 1; }
u32 treq_enqueue_new(OutboundRequest *request, TreqCallback) {
    mem_free(request);
    return 1;
}
void mfr_post_request_done(const u32 *) {}
u32 treq_is_busy(void) { return 0; }
void treq_set_retry_params(u8, u16, u16) {}
void treq_post_slot_time(const u32 *) {}
void treq_post_holdoff(const u64 *) {}
void treq_post_tx_done(u32) {}
void treq_post_tx_failed(u32) {}
namespace {
TreqAppOps g_ops;
}
void treq_set_app_ops(const TreqAppOps &ops) { g_ops = ops; }
const TreqAppOps &treq_app_ops(void) { return g_ops; }
void treq_access_request(TreqAccessCallback callback, u32, u32) { callback(1); }
void treq_access_release(void) {}
u32 treq_access_state(void) { return 0; }
void treq_on_answer_forward_copy(const void *) {}
TreqView treq_view(void) { return TreqView{}; }
void treq_reset_for_tests(void) {}
