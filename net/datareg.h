// net/datareg.h: the packet-data registration client. On conventional networks of type 0 and 6
// the radio registers for packet data on SAP 32 (MFID 0x90) once the activation has connected the
// bearer, repeats the registration every 300 s after a sent one (60 s after a failed one), learns
// from the answer whether it is registered, and deregisters when the activation stops its
// clients.
//
// Registration unit, 4 octets: the code (the service-request manager's data-access flag, 0 or 1,
// for a registration; 16 for a deregistration), then the working unit id (24 bits, big-endian).
// Codes below 2 go confirmed, the deregistration unconfirmed. One unit is in the gate at a time
// and is freed when its event comes back; a code asked for meanwhile waits for that event.
//
// Calls: datareg_start in the PERS task's start; everything else runs in the PERS task.
#pragma once
#include "platform/types.h"

// What the client needs of the service-request manager and the registration service (filled by
// the wiring): the data-access status (0 when none is loaded; else the access flag and the
// status flag) and the unit id the radio works under.
struct DataregOps {
    u32 (*data_status)(u8 *access_flag, u8 *status_flag);
    u32 (*working_unit_id)(void);
};
void datareg_set_ops(const DataregOps *ops);

void datareg_start(void);

// Inspection.
u32 datareg_state(void);  // 0 idle, 1 registration due or sent, 2 deregistering
u32 datareg_registered(void);

constexpr u32 DATAREG_SAP = 32;
constexpr u32 DATAREG_MFID = 0x90;
constexpr u8 DATAREG_CODE_DEREGISTER = 16;
constexpr u16 DATAREG_UNIT_ROOM = 60;
constexpr u32 DATAREG_FIRST_MS = 10000;
constexpr u32 DATAREG_REPEAT_MS = 300000;
constexpr u32 DATAREG_RETRY_MS = 60000;
// The network's settings; all three must be nonzero to register.
constexpr u32 DATAREG_FIELD_A = 0x1C80E;
constexpr u32 DATAREG_FIELD_ENABLED = 0x1C82A;
constexpr u32 DATAREG_FIELD_NO_RESOLUTION = 0x1C83B;

enum : s32 {
    DATAREG_EVLOG_SAP = 12160,   // SAP 32 could not be registered (0, 0)
    DATAREG_EVLOG_UNIT = 12161,  // a send result for another unit than the one in flight (state,
                                 // result)
};
