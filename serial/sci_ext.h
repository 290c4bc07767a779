// serial/sci_ext.h: the serial command interface's traffic monitor switch, which the function
// command sets and the extended command 'w' and the event reports (progress 0x35) read.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// The traffic monitor: switched on, it taps the port of port-table index 15 (each text through it
// is sent as a 'w' frame of class 09) and lets 'w' commands and event reports through.
void sci_set_monitor(u32 on);
u32 sci_monitor_on(void);
