// serial/sci_port.h: the serial command interface's port (service 4 of the port manager).
//
// Calls: the port manager's task, as service 4's attach and detach.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach of service 4: 0 (accepted).
int sci_open(PortHandle *handle, u32 service);
// Detach of service 4: the interface shuts down in the PERS task.
void sci_close(PortHandle *handle);
