// serial/sci_port.cpp
#include "serial/sci_port.h"

// MINIMAL BODY until serial/ is built: the port is accepted; no command interface reads it.
int sci_open(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until serial/ is built: there is no interface to shut down.
void sci_close(PortHandle *handle) { (void)handle; }
