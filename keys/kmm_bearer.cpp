// keys/kmm_bearer.cpp
#include "keys/kmm_bearer.h"

// MINIMAL BODY until the rekeying bearer is built: there is no poll timer to restart.
void kmm_poll_timer_restart(void) {}
// MINIMAL BODY until the rekeying bearer is built: there is no poll timer to start.
void kmm_poll_timer_start(u32) {}
// MINIMAL BODY until the rekeying bearer is built: there is no bearer to close.
void kmm_bearer_closed_cb(void) {}
// MINIMAL BODY until held-back key-management messages are built: nothing is ever held back.
void kmm_on_packet_standby(void) {}
