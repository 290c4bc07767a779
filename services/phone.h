// services/phone.h: the telephone-interconnect call, run for slot 2 of the call services
// (services/p25app_slots.h).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "services/p25app_slots.h"

void phone_bind(P25SlotOnEnd on_end, P25SlotOnStart on_start, P25SlotOnRequest on_request,
                u32 context);
u32 phone_dial(const P25CallRecord *record);
void phone_end(u32 preempt);
void phone_answer(void);
void phone_connect(const P25SlotClient *entry, u32 flag);
// The call-status report when the call has started (network_initiated: the network offered it).
void phone_call_status_report(u8 network_initiated);
