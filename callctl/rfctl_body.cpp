// callctl/rfctl_body.cpp
#include "callctl/rfctl.h"

// MINIMAL BODY until radio channel control's test flag is built: it is never set.
u8 rfctl_in_test_mode(void) { return 0; }
