// api/api_groups.cpp: the resource groups' creation functions and event handlers.
//
// MINIMAL BODY until the remaining resource groups are built: the groups below create no
// resource, and their event handlers act on no message. api_start and api_dispatch_event already
// call them in their fixed order.
#include "api/api_groups.h"

void api_swver_create(void) {}
void api_time_create(void) {}
void api_serial_create(void) {}
void api_ident_create(void) {}
void api_errrep_create(void) {}

void api_ident_event(const TaskMessage *) {}
void api_time_event(const TaskMessage *) {}
void api_errrep_event(const TaskMessage *) {}
