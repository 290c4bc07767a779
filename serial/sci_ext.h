// serial/sci_ext.h: the serial command interface's extended commands' state that other parts of
// the interface read: the traffic monitor switch.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The traffic monitor: while on, the interface reports the radio's traffic events (progress 0x35).
void sci_set_monitor(u32 on);
u32 sci_monitor_on(void);
