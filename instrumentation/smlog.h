// instrumentation/smlog.h: the system-management log's serial port (service 19 of the port
// manager).
//
// Calls: the port manager's task, as service 19's attach and detach.
#pragma once
#include "platform/types.h"

struct PortHandle;

// Attach of service 19: reads and sets the port's configuration; 0 (accepted).
int smlog_set_forced_mode(PortHandle *handle, u32 service);
// Detach of service 19: the log forgets its port.
void smlog_port_detach(PortHandle *handle);

// 1 while the system-management log is recording.
u8 smlog_is_active(void);
// Stops every category's logging until the next start (the power-down sequence).
void smlog_stop_all(void);
