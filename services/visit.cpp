// services/visit.cpp: the entry visit requests.
#include "services/visit.h"

#include "features/feat_curnet.h"
#include "features/feat_selection.h"
#include "services/dreq_client.h"
#include "services/sreq_answer.h"
#include "services/svc_glue.h"
#include "ui/engine/uimsg_head.h"

namespace {

u8 g_busy = 0;

void started(u32 slot, u32 node, u32 sub) { visit_on_started(slot, node, sub); }
void failed(u32 slot, u32 reason, u32 node, u32 sub) { visit_on_failed(slot, reason, node, sub); }
void interrupted(u32, u32, u32) { visit_set_busy(); }
void resumed(u32 slot, u32 node, u32) {
    // The machine passes 5 as the third word of a resumption; the requester's sub-address is
    // the one kept with the request.
    DataRequestStatus status{};
    visit_on_started(slot, node, sreq_get_data_status(&status) != 0 ? status.word2 : 0);
}
void finished(u32 slot, u32 node, u32 sub, u32, u32) { visit_on_finished(slot, node, sub); }

const DataRequestOps kVisitOps = {started, failed, interrupted, resumed, finished};

void released(u32 slot, u32 node, u32 sub, void *) { visit_on_released(slot, node, sub); }

}  // namespace

void visit_on_request(const TaskMessage *message) {
    if (g_busy != 0) {
        return;
    }
    const u8 node = uimsg_u8(message, 8);
    const u8 sub = uimsg_u8(message, 9);
    const u16 entry = uimsg_u16(message, 14);
    u32 slot = 5;
    const int r =
        sreq_queue_data_request(VISIT_PRIORITY, node, sub, 0, &slot, &kVisitOps, entry, 0, 0);
    if (r == 2) {
        sreq_answer_failed(node, sub, 2, slot);
    } else if (r == 1) {
        sreq_answer_waiting_flagged(node, sub, slot);
        g_busy = 1;
    } else {
        chan_select_entry(entry, entry, 1);
        sreq_answer_active(node, sub, slot);
    }
}

void visit_on_release(const TaskMessage *message) {
    (void)sreq_release_data_request(uimsg_u16(message, 12), uimsg_u8(message, 8),
                                    uimsg_u8(message, 9), released);
}

void visit_on_started(u32 slot, u32 node, u32 sub) {
    DataRequestStatus status{};
    const bool have = sreq_get_data_status(&status) != 0;
    const u16 target = have ? status.target : 0xFFFF;
    sreq_report_request_started(slot, node, sub, target);
    if (have && status.target_state == 0) {
        feat_set_current_network(target, 0);
    } else {
        feat_invalidate_current_network();
    }
    g_busy = 0;
}

// The machine has taken the failed request out of the chain and the requester has had no answer
// yet: it hears of the failure here, and a visit that waited no longer blocks the next one.
void visit_on_failed(u32 slot, u32 reason, u32 node, u32 sub) {
    sreq_answer_failed(node, sub, reason, slot);
    g_busy = 0;
}

void visit_set_busy(void) { g_busy = 1; }

void visit_on_finished(u32 slot, u32 node, u32 sub) {
    sreq_answer_stopped(slot, node, sub);
    g_busy = 0;
}

void visit_on_released(u32 slot, u32 node, u32 sub) {
    sreq_answer_stopped(slot, node, sub);
    g_busy = 0;
}

u8 visit_busy(void) { return g_busy; }
void visit_reset(void) { g_busy = 0; }
