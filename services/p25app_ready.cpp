// services/p25app_ready.cpp
#include "services/p25app_ready.h"

#include "callctl/chan_ctx.h"

u32 p25app_trunk_link_ready(void) { return chan_get_network_type() == 3 ? 1 : 0; }
