// callctl/chan_act_body.cpp
#include "callctl/chan_act_body.h"

#include <cstring>

#include "callctl/scan_engine.h"
#include "runtime/task.h"

// MINIMAL BODY until channel activity detection is built: no vote scan runs, so every router
// hands its event to the scan engine; the gate value is posted to the CP task.
void chan_route_refusal(const RfChannelRequest *, u32) { scan_on_tx_refused(); }

void chan_route_gate_post(const u32 *state) {
    void *p = msg_alloc_call(TASK_CP, [](void *payload) {
        u32 v;
        std::memcpy(&v, payload, sizeof v);
        chan_route_gate(v);
    }, sizeof(u32));
    std::memcpy(p, state, sizeof(u32));
    msg_post(TASK_CP);
}

void chan_route_gate(u32 value) { scan_on_gate(value); }
void chan_route_service_channel(u16 entry) { scan_on_service_channel(entry); }
void chan_route_service_active(u16 entry) { scan_on_service_active(entry); }
