// callctl/cp_reg.cpp
#include "callctl/cp_reg.h"

// MINIMAL BODY until the registration and affiliation machine is built: nothing registers.
void cp_reg_reset(void) {}

// MINIMAL BODY until the registration and affiliation machine is built: no site change is
// classified, no request is sent.
void cp_reg_site_changed(const P25GroupAddress &) {}

// MINIMAL BODY until the registration and affiliation machine is built: the budget is dropped.
void cp_reg_change(u32) {}
