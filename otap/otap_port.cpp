// otap/otap_port.cpp
#include "otap/otap_port.h"

// MINIMAL BODY until otap/ is built: the port is accepted; no programming link uses it.
int otap_port_attach(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until otap/ is built: there is no link to stop.
void otap_port_detach(PortHandle *handle) { (void)handle; }
