// services/netoffer.h: the network offer notification. Call control reports every call or
// service the network offers this radio, and the far end's answer to a request of this radio,
// with notification 0x0C37 (a SignallingNotice-shaped 64-byte status from byte 8). This turns it
// into the 84-byte network offer, classifies it (call type, subtype, option words) and hands it
// to its consumers: the acknowledged request sender of the radio features, the service
// sequencer while it waits for a call status, the offer admission, the call notice and the
// network inhibit command.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"
#include "services/sproc.h"

void netoffer_on_notice(const TaskMessage *message);  // 0x0C37
void netoffer_reset(void);
// The last status stored (64 bytes), for the identity report.
const u8 *netoffer_last_status(void);

enum : s32 {
    NETOFFER_EVLOG_SHORT = 7127,  // a notification too short (length, 0)
};
