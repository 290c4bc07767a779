// serial/sci_port.h: the serial command interface's port (service 4 of the port manager).
//
// Calls: the port manager's task, as service 4's open and close.
#pragma once
#include "platform/types.h"
#include "ports/portmgr.h"

struct PortHandle;

// Service 4's open: creates the interface's context and starts it; 0 (accepted).
int sci_open(PortHandle *handle);
// Service 4's close: the context is released in the PERS task; nothing is sent.
void sci_close(PortHandle *handle);
// Service 4's client operations (open and close above).
extern const PortClientOps sci_client_ops;
