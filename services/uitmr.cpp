// services/uitmr.cpp
#include "services/uitmr.h"

// MINIMAL BODY until the UI countdown timers are built: there are none.
void uitmr_init(void) {}
void uitmr_on_request(TaskMessage *) {}
