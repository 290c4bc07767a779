// services/stat_client.cpp
#include "services/stat_client.h"

// MINIMAL BODY until the status send client is built: no status is ever sent, so no data-service
// request of it is pending.
u8 stat_service_pending(void) { return 0; }
