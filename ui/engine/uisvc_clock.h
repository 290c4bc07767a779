// ui/engine/uisvc_clock.h: the UI clock service's UI messages.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

void uimsg_clock_report(const TaskMessage *msg);
void uimsg_clock_set_result(const TaskMessage *msg);
void uimsg_clock_capability(const TaskMessage *msg);
void uimsg_clock_zone(const TaskMessage *msg);
// 1 once a date-and-time report (0x1D03 with its valid byte set) has set the clock.
u8 uisvc_time_is_valid(void);
