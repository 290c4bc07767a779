// api/api_groups.cpp: the resource groups' creation functions and event handlers.
//
// MINIMAL BODY until the resource groups are built: no group creates a resource yet, and no
// event handler acts on a message. api_start and api_dispatch_event already call them in their
// fixed order.
#include "api/api_groups.h"

void api_io_create(void) {}
void api_comms_create(void) {}
void api_launchers_create(void) {}
void api_swver_create(void) {}
void api_time_create(void) {}
void api_serial_create(void) {}
void api_ident_create(void) {}
void api_errrep_create(void) {}

void api_comms_event(const TaskMessage *) {}
void api_ident_event(const TaskMessage *) {}
void api_time_event(const TaskMessage *) {}
void api_errrep_event(const TaskMessage *) {}
