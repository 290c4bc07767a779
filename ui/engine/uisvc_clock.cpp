// ui/engine/uisvc_clock.cpp
#include "ui/engine/uisvc_clock.h"

// MINIMAL BODY until the UI clock service is built: nothing happens.
void uimsg_clock_report(const TaskMessage *) {}
void uimsg_clock_set_result(const TaskMessage *) {}
void uimsg_clock_capability(const TaskMessage *) {}
void uimsg_clock_zone(const TaskMessage *) {}
// MINIMAL BODY until the UI clock service is built: no date-and-time report has set the clock.
u8 uisvc_time_is_valid(void) { return 0; }
