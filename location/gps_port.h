// location/gps_port.h: the GPS receiver's serial port (service 5 of the port manager) and the GPS
// console pass-through on port 2 (service 6).
//
// Calls: the port manager's task, as the services' attach and detach.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach and detach of service 5 (GPS receiver); attach answers 0 (accepted).
int gps_port_attach(PortHandle *handle, u32 service);
void gps_port_detach(PortHandle *handle);
// Starts the fix processing, drops what the port holds and arms its receive notification.
void gps_port_start(void);
// The receive notification's work in the PERS task: the stream split, then the notification again.
void gps_port_on_receive(void *unused);
// Attach and detach of service 6 (GPS console pass-through); attach answers 0 (accepted).
int gps_console_attach(PortHandle *handle, u32 service);
void gps_console_detach(PortHandle *handle);
