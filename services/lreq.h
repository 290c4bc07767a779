// services/lreq.h: local procedure requests and the small service-request clients: the call
// notice of an offer (service kind 43) and the network's inhibit command.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "services/sproc.h"

// Builds and posts the call notice of an offer (origin kinds 0, 3 and 4).
void svc_call_notice_build(const NetOffer *offer);
// The network's inhibit (subtype 3) or uninhibit (subtype 4) command of an offer.
void svc_inhibit_command(const NetOffer *offer);
