// services/coffer.cpp
#include "services/coffer.h"

// MINIMAL BODY until the call offers are built: no offer is ever open.
u32 coffer_offered_kind5(void) { return 0; }
