// services/ids_link.h: what a channel apply tells the identity services about a trunked network.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Restarts the link timer (a trunked channel applied while trunked services were not usable).
void ids_link_timer_restart(void);
// A new trunked channel, the trunked link of the applied network, and the network's
// registration fields (read while trunked services are usable).
void ids_trunk_channel_changed(u16 channel);
void ids_trunk_link_notice(void);
void ids_read_registration_fields(u16 network);
