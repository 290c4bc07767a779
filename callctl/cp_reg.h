// callctl/cp_reg.h: the trunked registration and affiliation machine as the trunked site machine
// drives it: reset, the site change that starts a registration or affiliation, and the budget of
// a channel change (the de-registration must end within it).
//
// Calls: the CP task.
#pragma once
#include "callctl/chan_ctx.h"  // P25GroupAddress
#include "platform/types.h"

void cp_reg_reset(void);
void cp_reg_site_changed(const P25GroupAddress &affiliation);
void cp_reg_change(u32 budget_ms);
