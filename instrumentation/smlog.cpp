// instrumentation/smlog.cpp
#include "instrumentation/smlog.h"

// MINIMAL BODY until instrumentation/ is built: the log keeps no port; the port is accepted as it is.
int smlog_set_forced_mode(PortHandle *handle, u32 service) {
    return 0;
}

// MINIMAL BODY until instrumentation/ is built: the log keeps no port.
void smlog_port_detach(PortHandle *handle) {}

// MINIMAL BODY until the system-management log's recording is built: it never records.
u8 smlog_is_active(void) { return 0; }

// MINIMAL BODY until the system-management log's engine is built: nothing records.
void smlog_stop_all(void) {}
