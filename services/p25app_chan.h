// services/p25app_chan.h: what a channel apply tells the P25 application services.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Whether the emergency service is enabled, and the applied network's emergency flag for it.
u32 p25app_emergency_service_enabled(void);
void p25app_emergency_network_flag(u8 flag);
// A new trunked channel.
void p25app_trunk_channel_changed(u16 channel);
