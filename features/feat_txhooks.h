// features/feat_txhooks.h: what the radio features do around a transmission and its timers: the
// exclusive user-function mode (its value is the class of a started transmission), the transmit
// end hook, the alerts of the transmit timers (mask bit 16 the time-out, bit 8 the penalty), the
// alert test of the time-out pre-alert and the value consulted on the session's periodic timer.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

u8 feat_fn11_active(void);  // 0 off, else the mode's value
void feat_tx_end_hook(void);
void feat_alert_start(u32 mask);
void feat_alert_stop(u32 mask);
u8 feat_alert_test(void);          // 1: one of the three alert slots is configured and clear
u16 feat_periodic_timer_value(void);
