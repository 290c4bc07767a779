// services/coffer.h: the call offers of the P25 application (slot 2 of the service procedures):
// an offer the user must answer is held as a service request of kinds 36-42 or 47, shown to the
// user and reported at its end with message 0x1402 {2, result}.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "services/sproc.h"

// 1 while a call offer of kind 5 is open.
u32 coffer_offered_kind5(void);
// Submits the slot-2 procedure's offer as a service request.
void coffer_submit(ServiceProcedure *procedure);
u32 coffer_state(void);  // 0..14
// Leaves the offer (reason 1 or 2); 1 when an offer was left.
u32 coffer_leave(u32 reason);
// The slot-4 procedure's leave-the-offer event.
void coffer_slot4_leave(void);
// The direct sequencer's result messages of request id 2.
void coffer_on_result(const TaskMessage *message);
void coffer_reset(void);
// 1 when the offer needs data access before it runs (by the offer's network and subtype).
u32 coffer_needs_data_access(const NetOffer *offer);
