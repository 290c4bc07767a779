// api/api_serial.h: the application interface's serial bridges: the offers of the port manager.
//
// Calls: api_serial_offers in task 10 (the port manager's listener) and once at registration.
#pragma once
#include "ports/portmgr.h"

// The port manager's listener: the PORTMGR_SNAPSHOT_ENTRIES bridge offers (borrowed).
void api_serial_offers(const PortSnapshotEntry *snapshot);
