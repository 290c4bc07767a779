// serial/siscm_port.h: the serial interface command module's port (service 1 of the port manager).
//
// Calls: the port manager's task, as service 1's attach and detach.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach of service 1: 0 (accepted).
int siscm_port_attach(PortHandle *handle, u32 service);
// Detach of service 1: stops the module on this port.
void siscm_port_detach(PortHandle *handle);
