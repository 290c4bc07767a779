// location/loc_profile.cpp
// MINIMAL BODY until the per-network report profile is built (its triggers and timer): the
// report settings stay those the start-up read.
#include "location/loc_profile.h"

void locrep_load_net_profile(u16 network) { (void)network; }
