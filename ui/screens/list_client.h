// ui/screens/list_client.h: the list view client of the screens.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// The row limit used for list kind 48, kept for the next open.
void list_set_row_limit(u32 rows);
// The list screen's pending step for its next open: 1 one item up, 2 one item down.
void list_set_pending_step(u32 step);
