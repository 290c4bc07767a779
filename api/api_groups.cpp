// api/api_groups.cpp: the resource groups' creation functions and event handlers.
//
// MINIMAL BODY until the remaining resource groups are built: the groups below create no
// resource, and their event handlers act on no message. api_start and api_dispatch_event already
// call them in their fixed order.
#include "api/api_groups.h"

void api_comms_create(void) {}
void api_launchers_create(void) {}

void api_comms_event(const TaskMessage *) {}
