// services/sreq_scan_list.cpp
#include "services/sreq_scan_list.h"

// MINIMAL BODY until the services' scan-list detail is built: nothing is sent.
void sreq_scan_list_detail(u16, u8, u8, u8) {}
// MINIMAL BODY until the services' scan-list states are built: no list is in state 3.
u8 sreq_scan_list_state_is_3(u16) { return 0; }
// MINIMAL BODY until the services' scan-list states are built: the option is clear.
u8 sreq_scan_list_option(void) { return 0; }
