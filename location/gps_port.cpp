// location/gps_port.cpp
#include "location/gps_port.h"

// MINIMAL BODY until location/ is built: the port is accepted; no receiver driver reads it.
int gps_port_attach(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until location/ is built: there is no receiver handling to stop.
void gps_port_detach(PortHandle *handle) { (void)handle; }

// MINIMAL BODY until location/ is built: the port is accepted; nothing passes bytes through.
int gps_console_attach(PortHandle *handle, u32 service) {
    (void)handle;
    (void)service;
    return 0;
}

// MINIMAL BODY until location/ is built: there is no pass-through to stop.
void gps_console_detach(PortHandle *handle) { (void)handle; }
