// callctl/chan_act.cpp
#include "callctl/chan_act.h"

// MINIMAL BODY until channel activity detection is built: no monitor and no activity check run
// (a channel request carries no admission callback, so every transmission is admitted).
void chan_monitor_reset(void) {}
void chan_monitor_close(void) {}
void chan_act_init(void) {}
void chan_act_start(void) {}
void chan_act_stop(void) {}
u32 chan_act_is_running(void) { return 0; }

// MINIMAL BODY until transmit admission is built: the analogue check admits every transmission
// and no query is ever left pending.
u32 chan_adm_check_analogue(const SessAdmissionQuery *) { return 0; }
void chan_adm_retry(void) {}
