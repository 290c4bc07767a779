// net/dport.h: the data ports' serial port (service 8 of the port manager).
//
// Calls: the port manager's task, as service 8's attach and detach.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach of service 8: starts the data port on the port; 0 (accepted).
int dport_port_attach(PortHandle *handle, u32 service);
// Detach of service 8: cancels the port's receive notification and stops the data port.
void dport_port_detach(PortHandle *handle);
