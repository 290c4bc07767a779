// callctl/chan_info.cpp
#include "callctl/chan_info.h"

#include "callctl/cp_chanstate.h"

u32 chan_get_unit_id(void) { return cp_chanstate_snapshot()->own_unit_id; }
