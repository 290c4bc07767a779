// services/slot1.h: the slot-1 procedure machine. It runs one local procedure request (slot 1 of
// the service procedures): submits it to the service-request manager as a request of the
// request's code (21..30), runs it through the service data-channel call sequencer once the
// manager starts it, follows the sequencer's result messages, tells the user interface and
// reports the end with message 0x1402 of slot type 1.
//
// States: 0 idle, 1 finishing after success, 2 call started, 3 finishing after cancel, 4
// finishing, 5 waiting for the sequencer's start, 6 aborting, 7 finishing after failure.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "services/sproc.h"

void slot1_submit(ServiceProcedure *procedure);
u32 slot1_active(void);
u32 slot1_state(void);
void slot1_reset(void);
// The service sequencer started the call (its transmit operation reported the start).
void slot1_started(void);
// The sequencer's result messages of request id 1 (0x1404, 0x1405, 0x1406).
void slot1_on_result(const TaskMessage *message);

enum : s32 {
    SLOT1_EVLOG_UNEXPECTED = 7135,  // an event the state does not take (state, event)
};
