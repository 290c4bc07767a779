// services/grpmon.h: the group monitor. It follows the selected value the service-request manager
// reports and call processing's monitor events (notification 0x0C40), switches call processing's
// monitor on and off (0x183C) and announces the monitor's start, activity and end to the PERS task
// (0x2C51, 0x2C52, 0x2C53). It also answers whether a value is the network's monitored group
// while the data-access state allows it.
//
// States: 0 idle, 1 waiting for the monitor to start, 2 monitoring, 3 monitoring, active.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId GRPMON_MSG_CP = 0x183C;       // to CP: byte 8, 1 monitor on, 0 off
constexpr MessageId GRPMON_MSG_EVENT = 0x0C40;    // from CP: u32 event at 8, u32 value at 12
constexpr MessageId GRPMON_MSG_START = 0x2C51;    // to PERS, one byte 0
constexpr MessageId GRPMON_MSG_ACTIVE = 0x2C52;
constexpr MessageId GRPMON_MSG_END = 0x2C53;
constexpr u16 GRPMON_NONE = 0xFFFF;

void grpmon_notify(u16 value, u32 flag);
void grpmon_event(const TaskMessage *message);
u32 grpmon_matches(u16 value);
u32 grpmon_entry_flag(u16 channel);
void grpmon_reset(void);
// The network's monitored group (field 0x14B00 of the network's 0x11538), loaded with the network.
void grpmon_set_network_group(u16 value);

enum : s32 {
    GRPMON_EVLOG_SHORT = 7136,  // a monitor event too short, or of an unknown event (length, event)
};

// For tests.
u32 grpmon_state(void);
u16 grpmon_value(void);
