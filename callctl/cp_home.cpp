// callctl/cp_home.cpp
#include "callctl/cp_home.h"

// MINIMAL BODY until the home-site machine is built: it never runs.
u32 cp_home_is_active(void) { return 0; }
