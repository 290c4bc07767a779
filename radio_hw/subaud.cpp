// radio_hw/subaud.cpp
#include "radio_hw/subaud.h"

// MINIMAL BODY until subaudible signalling is built: no decoder is configured, nothing matches,
// and the report hook is kept but never called.
namespace {
SubaudReportHook g_report;
}
u32 subaud_rx_is_configured(void) { return 0; }
u32 subaud_rx_match_state(void) { return 0; }
void subaud_rx_set_report_hook(SubaudReportHook hook) { g_report = hook; }
