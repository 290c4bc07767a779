// services/sglue.h: the service glue's idle request and its relays between call control, the user
// interface and the PERS task.
//
// The idle request (UI message 0x1C7E, word 12 = 1): a requester asks that the radio leave every
// channel. It is a data request of priority 7 without a channel (type 0, target 0xFFFF loads no
// channel), mirrored on logical output line 43 (0 while idle).
//
// Relays (UI messages big-endian; the CP and PERS messages, which never leave the process, in host
// byte order like the rest of this area's):
//   UI 0x1CED   (+12 u32 0, +16 u16 a, +18 u16 b) -> CP 0x184A (12 bytes: +8 u16 a, +10 u16 b); b is
//               kept as the relay value
//   CP 0x0C30   -> the entry selection request 0x2800 of requester node 3 for the relay value
//               without a list (features/feat_appf.h), then UI 0x1CEC (20 bytes: +8/+10 this
//               node, +9/+11 its sub-address, +12 and +16 u32 0) to the PERS task
//   CP 0x0C32   (+8, +9, +10 u8; +12 .. +20 u16) -> PERS 0x2C34 (24 bytes, the same fields)
//   PERS 0x2815 (+8 u8 x, +9 u8 y, +10 u16 z) -> CP 0x184C (24 bytes: +8 u32 x, +12 u32 y,
//               +16 u16 z, the rest 0)
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 SGLUE_IDLE_PRIORITY = 7;
constexpr u32 SGLUE_IDLE_LINE = 43;
constexpr u32 SGLUE_NO_SLOT = 5;
constexpr u16 SGLUE_NO_RELAY = 0xFFFF;

enum : MessageId {
    SGLUE_MSG_RELAY_REQUEST = 0x1CED,  // UI -> PERS
    SGLUE_MSG_RELAY_TO_CP = 0x184A,
    SGLUE_MSG_RELAY_ANSWER = 0x0C30,   // CP -> PERS
    SGLUE_MSG_RELAY_DONE = 0x1CEC,     // PERS -> UI
    SGLUE_MSG_CP_NOTICE = 0x0C32,      // CP -> PERS
    SGLUE_MSG_CP_NOTICE_OUT = 0x2C34,  // PERS -> PERS (the list views)
    SGLUE_MSG_PERS_NOTICE = 0x2815,    // PERS -> PERS
    SGLUE_MSG_PERS_NOTICE_OUT = 0x184C,
    SGLUE_MSG_SELECT_ENTRY = 0x2800,
};

// The idle request on (on nonzero) or off for requester (node, sub).
void sglue_on_1c7e(u8 on, u8 node, u8 sub);
// The scan-list edit's answer 0x1CAD as the PERS task sees it.
void sglue_on_1cad(TaskMessage *message);
void idle_on_started(u32 slot, u32 node, u32 sub);
void idle_on_failed(u32 slot, u32 reason, u32 node, u32 sub);
u32 sglue_idle_slot(void);  // 5 when no idle request exists

void relay_on_1ced(const TaskMessage *message);
void relay_on_0c30(const TaskMessage *message);
void relay_on_0c32(const TaskMessage *message);
void relay_on_2815(const TaskMessage *message);

// Start and tests: no idle request, no relay value.
void sglue_reset(void);
