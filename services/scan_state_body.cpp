// services/scan_state_body.cpp
#include "services/scan_state.h"

// MINIMAL BODY until the scan list glue is built: no scan hold command is ever ready.
void scan_cmd_b_if_ready(void) {}
