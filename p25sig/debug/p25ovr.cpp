// p25sig/debug/p25ovr.cpp
#include "p25sig/debug/p25ovr.h"

// MINIMAL BODY until the link-control override is built: the override is never on.
u32 p25ovr_is_on(void) { return 0; }
