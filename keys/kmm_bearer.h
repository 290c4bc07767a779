// keys/kmm_bearer.h: the over-the-air rekeying bearer and its poll timer.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Restarts the poll timer: a received key-management message counts as activity.
void kmm_poll_timer_restart(void);
// Starts the poll timer, periodic with ms.
void kmm_poll_timer_start(u32 ms);
// The bearer is gone (also when the KMF IP session reports itself down).
void kmm_bearer_closed_cb(void);
// The trunked packet data has gone to STANDBY: posts a call to the PERS task that sends the
// key-management message held back for this moment, if any.
void kmm_on_packet_standby(void);
