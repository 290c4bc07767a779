// services/sproc.cpp
#include "services/sproc.h"

// MINIMAL BODY until the service procedure admission is built: no procedure runs, so none ends.
u32 sproc_cancel_all(u32) { return 0; }
