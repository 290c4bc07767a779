// ui/screens/acc_port.h: the serial accessory protocol's port (service 2 of the port manager).
//
// Calls: the port manager's task, as service 2's attach and detach.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach of service 2: 0 (accepted).
int acc_port_attach(PortHandle *handle, u32 service);
// Detach of service 2.
void acc_port_detach(PortHandle *handle);
