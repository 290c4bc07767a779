// callctl/cp_unit_lookup.h: the programmed unit records that match a P25 identity.
//
// Units are database 1 record 0xCC, sorted by list (0x1CC03), then unit id (0x1CC02), with the
// WACN (0x1CC00) and the system id (0x1CC01); a record's zero WACN or system id stands for the
// network's own (0x1E601, 0x1E600). The list is the network's unit list (0x11551).
//
// Calls: any task (reads the configuration).
#pragma once
#include "callctl/cp_chanstate.h"  // P25Address
#include "platform/types.h"

// The unit record of the address in the network's list; 0xFFFF when none or database 1 is
// closed.
u16 cp_find_unit_record(const P25Address &address, u16 network);
// The roaming unit record (database 1 record 0xD6) of a unit on a roaming system; 0xFFFF when
// none.
u16 cp_find_roaming_unit(const P25Address &address, u16 network);
