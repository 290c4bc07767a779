// callctl/chan_act_body.cpp
#include "callctl/chan_act_body.h"

#include <cstring>

#include "callctl/scan_engine.h"
#include "callctl/vote_body.h"
#include "runtime/task.h"

namespace {
ChanVoteRoutes g_vote{};

bool voting(void) { return vote_is_active() != 0; }
}  // namespace

void chan_route_set_vote(const ChanVoteRoutes &routes) { g_vote = routes; }

void chan_route_refusal(const RfChannelRequest *request, u32 status) {
    if (voting()) {
        if (g_vote.release != nullptr) {
            g_vote.release(request, status);
        }
        return;
    }
    scan_on_tx_refused();
}

void chan_route_gate_post(const u32 *state) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        u32 v;
        std::memcpy(&v, payload, sizeof v);
        chan_route_gate(v);
    }, sizeof(u32));
    std::memcpy(p, state, sizeof(u32));
    msg_post(TASK_CP);
}

void chan_route_gate(u32 value) {
    if (voting()) {
        void (*fn)(void) = value == 0 ? g_vote.hold_evaluate
                           : value == 1 ? g_vote.gate_opened
                                        : nullptr;
        if (fn != nullptr) {
            fn();
        }
        return;
    }
    scan_on_gate(value);  // 0: the hang evaluation; 1: the hang cancelled; others: nothing
}

void chan_route_service_channel(u16 entry) {
    if (voting()) {
        if (g_vote.service_channel != nullptr) {
            g_vote.service_channel(entry);
        }
        return;
    }
    scan_on_service_channel(entry);
}

void chan_route_service_active(u16 entry) {
    if (voting()) {
        if (g_vote.service_active != nullptr) {
            g_vote.service_active(entry);
        }
        return;
    }
    scan_on_service_active(entry);
}
