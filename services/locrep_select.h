// services/locrep_select.h: the location-report profile of the network a channel apply put in
// place, and the radio services' report client that sends the reports the profile asks for as
// report jobs.
//
// Calls: the PERS task.
#pragma once
#include "location/locrep_sched.h"
#include "platform/types.h"

// The network's profile by its option (configuration 21.84, given by the caller): above 1 no
// profile is kept; 1 the profile of key 21.83 is read and applied when the key changed, with the
// services' client registered; 0 none is applied. Then the start-up listeners hear 2 (the
// location reports are ready). A profile that was found stays marked active even when applying
// it failed (recorded): the location side may rely on it. Called with the network and field 84 of
// its record 21 on every channel refresh.
void locrep_select_profile(u16 network, u8 option);
u8 locrep_profile_active(void);
const LocationReportClient *locrep_services_client(void);

// For tests: the key of the profile in place forgotten.
void locrep_select_profile_reset_for_tests(void);
