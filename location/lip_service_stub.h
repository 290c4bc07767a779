// location/lip_service_stub.h: the location protocol service's operations the report routing
// calls (route 5).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Starts the location protocol on the network (registration with the location server, the
// request handler and the unit-selection callback).
void lip_service_enable(u16 network);
// Deregisters and removes the request handler.
void lip_service_disable(void);
