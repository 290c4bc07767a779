// location/ubx.h: the UBX side of the GPS byte stream (the internal receiver's binary messages).
//
// Calls: the PERS task, from the stream split of the GPS port.
#pragma once
#include "platform/types.h"

struct PortHandle;

constexpr u8 UBX_SYNC_1 = 0xB5;

// Called once the first sync byte was read.
void ubx_rx_start(void);
// Reads at most available bytes of the message; 1 when the message is done.
u32 ubx_receive(PortHandle *port, u16 available);
