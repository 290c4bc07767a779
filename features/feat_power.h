// features/feat_power.h: the power-down feature's request, as the rest of the system reaches it.
//
// Calls: any task.
#pragma once

// One-shot power-down request: a second request before the radio is off does nothing.
void feat_request_shutdown(void);
