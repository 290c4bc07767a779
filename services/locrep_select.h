// services/locrep_select.h: the location-report profile of the network a channel apply put in
// place, and the radio services' report client that sends the reports the profile asks for as
// report jobs.
//
// Calls: the PERS task.
#pragma once
#include "location/locrep_sched.h"
#include "platform/types.h"

// The network's profile key (configuration 21.83 when 21.84 is set), read and applied when it
// changed, with the services' client registered; none applied when the network has no key. Then
// the start-up listeners hear 2 (the location reports are ready).
void locrep_load_net_profile(u16 network);
const LocationReportClient *locrep_services_client(void);
// The network's location-report profile, with field 84 of its record 21, on a channel refresh.
void locrep_select_profile(u16 network, u8 option);

// For tests: the key of the profile in place forgotten.
void locrep_load_net_profile_reset_for_tests(void);
