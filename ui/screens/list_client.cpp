// ui/screens/list_client.cpp
#include "ui/screens/list_client.h"

// MINIMAL BODY until the list view client is built: the row limit is not kept.
void list_set_row_limit(u32) {}
// MINIMAL BODY until the list view client is built: the step is not kept.
void list_set_pending_step(u32) {}
