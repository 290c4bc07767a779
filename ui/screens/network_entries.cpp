// ui/screens/network_entries.cpp
#include "ui/screens/network_entries.h"

// MINIMAL BODY until the current network's item lists are built: the report is not kept, so the
// list opens on its first row.
void network_entries_report(u16) {}
