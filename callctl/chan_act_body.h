// callctl/chan_act_body.h: the scan and vote routers of channel activity detection that scan
// control installs: each passes its event to the vote scan while a voting list runs, else to the
// scan engine.
//
// Calls: the CP task (chan_route_gate_post from the receive-audio gate, which may run elsewhere:
// it posts).
#pragma once
#include "callctl/rfctl_tx.h"
#include "platform/types.h"

void chan_route_refusal(const RfChannelRequest *request, u32 status);
void chan_route_gate_post(const u32 *state);
void chan_route_gate(u32 value);
void chan_route_service_channel(u16 entry);
void chan_route_service_active(u16 entry);

// The vote scan's handlers of these events (the vote scan installs them; a missing one drops
// its event while a voting list runs).
struct ChanVoteRoutes {
    void (*release)(const RfChannelRequest *request, u32 status);
    void (*hold_evaluate)(void);   // gate value 0
    void (*gate_opened)(void);     // gate value 1
    void (*service_channel)(u16 entry);
    void (*service_active)(u16 entry);
};
void chan_route_set_vote(const ChanVoteRoutes &routes);
