// serial/sci_inhibit.h: the serial interface's part of radio inhibit: the permanent-inhibit
// marker in flash region 1 (layout storage/region1_layout.h: a counter of cleared bits whose
// parity is the state, one 16-bit program per change, never an erase) and the interface's copy
// of the inhibited flag, which its commands read.
//
// Calls: any task (not an interrupt handler or alarm: the flash is read and programmed in the
// caller).
#pragma once
#include "platform/types.h"

u32 sci_inhibit_marker_read(void);        // 1 when the marker is set
// Sets (flag nonzero) or clears the marker. false when the flash did not take the change, or
// when every counter bit is used (the state then stays as it is).
bool sci_inhibit_marker_write(u32 flag);
u32 sci_inhibit_marker_changes_left(void);

void sci_set_inhibited(u32 flag);
u32 sci_inhibited(void);
