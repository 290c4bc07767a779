// services/p25app_ucall.h: the unit-to-unit call machine, run for slot 1 of the call services
// (services/p25app_slots.h).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "services/p25app_slots.h"

void p25app_ucall_init(P25SlotOnEnd on_end, P25SlotOnStart on_start, P25SlotOnRequest on_request,
                       u32 context);
u32 p25app_ucall_set_target(const P25CallRecord *record);
void p25app_ucall_end(u32 preempt);
void p25app_ucall_accept(void);
void p25app_ucall_client(const P25SlotClient *entry, u32 flag);
void p25app_ucall_priority_hook(void);
