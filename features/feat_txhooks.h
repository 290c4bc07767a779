// features/feat_txhooks.h: what the radio features do around a transmission and its timers: the
// transmit end hook, the alerts of the transmit timers (mask bit 16 the time-out, bit 8 the
// penalty), the alert test of the time-out pre-alert and the value consulted on the session's
// periodic timer. The exclusive user-function mode is features/feat_fn11.h.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

void feat_tx_end_hook(void);
void feat_alert_start(u32 mask);
void feat_alert_stop(u32 mask);
u8 feat_alert_test(void);          // 1: one of the three alert slots is configured and clear
u16 feat_periodic_timer_value(void);
