// features/feat_p25calls.cpp
#include "features/feat_p25calls.h"

#include "features/feat_emerg_proc.h"

// MINIMAL BODY until the radio features' call admission is built: no group call is refused.
u32 feat_group_call_blocked(void) { return 0; }
// MINIMAL BODY until the radio features' active modes are built: nothing is withdrawn.
void feat_clear_mode(u32) {}
// MINIMAL BODY until the radio features' conventional emergency signalling is built: none starts.
void feat_emerg_conventional_alarm(void) {}
// The P25 emergency call request failed: the emergency's start ends as a service request that
// was not granted (status 4 for an alarm; a call is restarted by the controller).
void feat_emerg_alarm_failed(void) { feat_emerg_proc_fail(0); }
