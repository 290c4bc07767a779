// radio_hw/subaud.h: subaudible signalling (tone and digital code): the decoder as the
// receive-audio gate reads it and the hook by which it reports what it hears, and the transmit
// side as call control uses it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

// The decoder's report: 1 the programmed tone or code matches, 2 another one, 0 none.
using SubaudReportHook = void (*)(u32 report);

u32 subaud_rx_is_configured(void);
u32 subaud_rx_match_state(void);  // 1 while the programmed tone or code matches
void subaud_rx_set_report_hook(SubaudReportHook hook);

u32 subaud_tx_type(void);  // the stored transmit type: 0 none, 1 tone, 2 code
void subaud_tx_route_on(void);
void subaud_tx_route_off(void);
// The hook is called with (transmit type, value) when the DSP reports the subaudible
// transmission.
using SubaudTxHook = void (*)(u32 type, u32 value);
void subaud_tx_begin(SubaudTxHook hook);
void subaud_tx_end(void);
void subaud_tx_reapply_tone(void);
u16 subaud_tail_time_ms(void);  // the tail kept after a transmission
