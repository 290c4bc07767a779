// callctl/cp_network_entry.h: the entry of the current network's entry folder that call control
// uses; the user's choice reaches the CP task here, and call control reports the entry it uses
// back to the list of entries.
//
// Calls: cp_post_network_entry from any task; the rest runs in the CP task.
#pragma once
#include "platform/types.h"

// Posts *entry to the CP task.
void cp_post_network_entry(const u16 *entry);
