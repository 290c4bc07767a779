// features/feat_txhooks_body.cpp
#include "features/feat_txhooks.h"

// MINIMAL BODY until the radio features' transmission hooks are built: no alert is configured,
// the periodic timer carries no value and the hooks do nothing.
void feat_tx_end_hook(void) {}
void feat_alert_start(u32) {}
void feat_alert_stop(u32) {}
u8 feat_alert_test(void) { return 0; }
u16 feat_periodic_timer_value(void) { return 0; }
