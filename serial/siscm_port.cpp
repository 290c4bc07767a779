// serial/siscm_port.cpp
#include "serial/siscm_port.h"

// MINIMAL BODY until serial/ is built: the port is accepted; no command module reads it.
int siscm_port_attach(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until serial/ is built: there is no module to stop.
void siscm_port_detach(PortHandle *handle) { (void)handle; }
