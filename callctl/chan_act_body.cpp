// callctl/chan_act_body.cpp
#include "callctl/chan_act_body.h"

#include <cstring>

#include "callctl/scan_engine.h"
#include "callctl/vote_body.h"
#include "runtime/task.h"

// Each router hands its event to the vote scan while a voting list runs, else to the scan engine;
// the gate value is posted to the CP task.
void chan_route_refusal(const RfChannelRequest *, u32) {
    if (vote_is_active() != 0) {
        vote_on_tx_refused();
    } else {
        scan_on_tx_refused();
    }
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
    if (vote_is_active() != 0) {
        vote_on_gate(value);
    } else {
        scan_on_gate(value);
    }
}
void chan_route_service_channel(u16 entry) {
    if (vote_is_active() != 0) {
        vote_on_service_channel(entry);
    } else {
        scan_on_service_channel(entry);
    }
}
void chan_route_service_active(u16 entry) {
    if (vote_is_active() != 0) {
        vote_on_service_active(entry);
    } else {
        scan_on_service_active(entry);
    }
}
