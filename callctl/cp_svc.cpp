// callctl/cp_svc.cpp
#include "callctl/cp_svc.h"

// MINIMAL BODY until the call-processing services are built: nothing runs.
u32 cp_svc_submit(u32, const void *) { return 0; }
void cp_svc_init(void) {}
u32 cp_svc_tx_matches(u32) { return 0; }
u32 cp_svc_channel_differs(u32, u32, u32, u32) { return 0; }
u32 cp_svc_busy(void) { return 0; }
void cp_svc_finish(u32, u32) {}
CpSvcView cp_svc_view_for_tests(void) { return {}; }
void cp_svc_reset_for_tests(void) {}
