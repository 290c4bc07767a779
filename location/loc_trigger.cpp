// location/loc_trigger.cpp
#include "location/loc_trigger.h"

// MINIMAL BODY until the position triggers are built: no client has opened a trigger, so there
// is nothing to evaluate.
u32 loc_trigger_evaluate_all(void) { return 0; }
