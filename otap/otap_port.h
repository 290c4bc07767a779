// otap/otap_port.h: the over-the-air programming link on port 3 (service 17 of the port manager).
//
// Calls: the port manager's task, as service 17's attach and detach.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach of service 17: links port 4 and the given port as a group; 0 (accepted).
int otap_port_attach(PortHandle *handle, u32 service);
// Detach of service 17: forgets the port and empties the group.
void otap_port_detach(PortHandle *handle);
