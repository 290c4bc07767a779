// callctl/cp_status.h: the trunking status records on the serial data interface: the site list,
// the current site and the registration record, each built in the CP task when its enable flag is
// set and the serial command interface is open.
//
// Calls: the posts from any task; the builders run in the CP task.
#pragma once
#include "platform/types.h"

void cp_status_post_sites(void);
void cp_status_post_site(void);
void cp_status_post_reg(void);
