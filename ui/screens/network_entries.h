// ui/screens/network_entries.h: the list of the current network's home-site entries (list kind
// 44). Call control reports the entry it uses; the list opens on it.
//
// Calls: network_entries_report from the CP task (it only posts to the PERS task).
#pragma once
#include "platform/types.h"

void network_entries_report(u16 entry);
