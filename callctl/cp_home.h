// callctl/cp_home.h: the home-site machine as the trunked site machine asks it.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

u32 cp_home_is_active(void);  // 1 when the machine runs (state above 1)
