// location/lip_service_stub.cpp
#include "location/lip_service_stub.h"

// MINIMAL BODY until the location protocol service is built: the protocol does not start.
void lip_service_enable(u16) {}
// MINIMAL BODY until the location protocol service is built: nothing was started.
void lip_service_disable(void) {}
