// features/feat_txhooks_body.cpp
#include "features/feat_txhooks.h"

// None of the three alert slots is configured in this radio, so the alert test answers 0 and the
// alert start and stop change nothing; the session's periodic timer carries no feature value and
// the end of a transmission needs no feature step.
void feat_tx_end_hook(void) {}
void feat_alert_start(u32) {}
void feat_alert_stop(u32) {}
u8 feat_alert_test(void) { return 0; }
u16 feat_periodic_timer_value(void) { return 0; }
