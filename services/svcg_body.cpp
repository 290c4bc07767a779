// services/svcg_body.cpp
#include "services/svcg.h"

// MINIMAL BODY until the talkaround service's retry is built: no request waits for the end of a
// transmission.
void svcg_retry_pending(void) {}
