// net/dport.cpp
#include "net/dport.h"

// MINIMAL BODY until net/ is built: the port is accepted; no data port runs on it.
int dport_port_attach(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until net/ is built: there is no data port to stop.
void dport_port_detach(PortHandle *handle) { (void)handle; }
