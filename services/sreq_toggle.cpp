// services/sreq_toggle.cpp
#include "services/sreq_toggle.h"

// MINIMAL BODY until the manager's call-type-1 toggle is built: its condition never holds.
void sreq_call_type1_toggle(void) {}
