// services/visit.h: the entry visit requests of the PERS task: a requester asks that the radio go
// to a channel-list entry for a while (PERS message 0x283F) and ends the visit (0x2840). A visit is
// a data request of priority 6 on the entry.
//
// PERS messages (big-endian):
//   0x283F  +8 u8 requester node, +9 u8 requester sub-address, +14 u16 entry
//   0x2840  +8 u8 node, +9 u8 sub-address, +12 u16 slot
//
// Calls: PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId VISIT_MSG_REQUEST = 0x283F;
constexpr MessageId VISIT_MSG_RELEASE = 0x2840;
constexpr u32 VISIT_PRIORITY = 6;

void visit_on_request(const TaskMessage *message);
void visit_on_release(const TaskMessage *message);
// The data request callbacks of a visit.
void visit_on_started(u32 slot, u32 node, u32 sub);
void visit_on_failed(u32 slot, u32 reason, u32 node, u32 sub);
void visit_set_busy(void);
void visit_on_finished(u32 slot, u32 node, u32 sub);
void visit_on_released(u32 slot, u32 node, u32 sub);

// 1 while a visit waits below a higher request or is interrupted: new visits are ignored.
u8 visit_busy(void);
void visit_reset(void);
