// ui/screens/acc_port.cpp
#include "ui/screens/acc_port.h"

// MINIMAL BODY until ui/screens/ is built: the port is accepted; nothing listens on it.
int acc_port_attach(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until ui/screens/ is built: there is nothing to stop.
void acc_port_detach(PortHandle *handle) { (void)handle; }
