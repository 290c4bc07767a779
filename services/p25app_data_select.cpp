// services/p25app_data_select.cpp: the data mode's talkgroup selection as the call machines ask
// for it. The data mode's scan list, its selection posting to the service-request manager and
// its re-evaluation are not built yet: the bodies below stand in for them.
#include "services/p25app_data.h"
#include "services/p25app_ready.h"
#include "services/p25app_reg.h"

// MINIMAL BODY until the data mode's selection posting is built: a call's talkgroup selects
// nothing (the scan list that would be told is not built).
void p25app_data_select(u16, u8) {}

// MINIMAL BODY until the data mode's selection posting is built: nothing was selected, so
// nothing is finished.
void p25app_data_finish_selection(void) {}

// MINIMAL BODY until the data mode's talkgroups are built: the override when one is in force,
// else the working talkgroup (the data mode's own talkgroup choice is not built).
u16 p25app_data_effective_talkgroup(void) {
    return p25app_override_set() != 0 ? p25app_override() : p25app_get_working_talkgroup();
}
