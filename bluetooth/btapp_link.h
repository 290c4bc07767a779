// bluetooth/btapp_link.h: the Bluetooth application's profile side: connecting a device through
// the headset, hands-free or serial-port profile, the tethered terminal's data path over pipe
// port 13, link ends and the headset audio route.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// 5 while it works, 0 when the device has no usable profile (result 8 reported).
u32 btapp_connect_device(u64 address);
void btapp_disconnect_device(u64 address);
void btapp_on_disconnected(u64 address);
