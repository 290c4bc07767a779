// services/siscm.cpp
#include "services/siscm.h"

#include "net/pdnet_sap.h"

// The task's own work (the IP stack's requests and timers) arrives as deferred calls. Its messages
// are the packet-data client registry's indications for the clients that run here (the IP bearer
// of conventional channels); any other message is ignored.
void siscm_handle_message(TaskMessage *message) { pdnet_sap_run_indication(message); }
