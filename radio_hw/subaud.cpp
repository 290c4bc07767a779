// radio_hw/subaud.cpp
#include "radio_hw/subaud.h"

// MINIMAL BODY until subaudible signalling is built: no decoder is configured, nothing matches,
// and the report hook is kept but never called; nothing is configured for transmission either,
// so no tone or code is sent and no tail is kept.
namespace {
SubaudReportHook g_report;
}
u32 subaud_rx_is_configured(void) { return 0; }
u32 subaud_rx_match_state(void) { return 0; }
void subaud_rx_set_report_hook(SubaudReportHook hook) { g_report = hook; }
u32 subaud_tx_type(void) { return 0; }
void subaud_tx_route_on(void) {}
void subaud_tx_route_off(void) {}
void subaud_tx_begin(SubaudTxHook) {}
void subaud_tx_end(void) {}
void subaud_tx_reapply_tone(void) {}
u16 subaud_tail_time_ms(void) { return 0; }
