// services/lreq.h: local procedure requests and the small service-request clients: the call
// notice of an offer (service kind 43) and the network's inhibit command.
//
// A request operation checks the channel, chooses the call's priority level and admission mode,
// builds a LocalProcedureRequest and hands it to the admission (slot 1). The requester hears the
// outcome once through its callback: (1, 2) the channel has no valid network, (1, 5) a check
// failed or no mode applies, (1, 9) the admission refused it, else the slot-1 machine's result.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "services/sproc.h"

struct LreqOutcome {
    u32 result;
    u32 code;
    u32 one;       // 1
    u32 context0;
    u32 context1;
    u32 value;
    u16 channel;
};
using LreqCallback = void (*)(const LreqOutcome *outcome);

// Completes the request (code, mode, callbacks), tells the priority selector and asks the
// admission; done gets (1, 9) when the admission refuses. True when admitted.
bool sproc_request(u32 context0, u32 context1, u16 channel, const TxOpRequest *block, u32 code,
                   u32 mode, LreqProgress progress, LreqDone done, const TxOpClientOps *client,
                   void *user);

// Request class 9 (code 23, mode 5): refused at once, without a callback, on a network of system
// kind 6 (answers 0); else 1.
u32 lreq_class9(LreqCallback callback, u32 context0, u32 context1, u16 channel, u32 value);

// Builds and posts the call notice of an offer (origin kinds 0, 3 and 4).
void svc_call_notice_build(const NetOffer *offer);
// The network's inhibit (subtype 3) or uninhibit (subtype 4) command of an offer.
void svc_inhibit_command(const NetOffer *offer);
