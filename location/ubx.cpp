// location/ubx.cpp
#include "location/ubx.h"

// MINIMAL BODY until the UBX driver is built: no message is collected.
void ubx_rx_start(void) {}

// MINIMAL BODY until the UBX driver is built: the message ends at once, and the stream split hunts
// on through its bytes.
u32 ubx_receive(PortHandle *port, u16 available) {
    (void)port;
    (void)available;
    return 1;
}
