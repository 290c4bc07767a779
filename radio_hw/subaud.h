// radio_hw/subaud.h: the subaudible (tone and digital-code) decoder as the receive-audio gate
// reads it, and the hook by which the decoder reports what it hears.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// The decoder's report: 1 the programmed tone or code matches, 2 another one, 0 none.
using SubaudReportHook = void (*)(u32 report);

u32 subaud_rx_is_configured(void);
u32 subaud_rx_match_state(void);  // 1 while the programmed tone or code matches
void subaud_rx_set_report_hook(SubaudReportHook hook);
