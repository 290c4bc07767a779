// api/api_serial.cpp
#include "api/api_serial.h"

// MINIMAL BODY until api/ is built: the offers are not published.
void api_serial_offers(const PortSnapshotEntry *snapshot) { (void)snapshot; }
