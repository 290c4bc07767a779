// ui/screens/scr_entry.cpp
#include "ui/screens/scr_entry.h"

// MINIMAL BODY until the digit entry screens are built: no entry screen.
u16 scr_home_entry_id_get(void) { return 0; }

// MINIMAL BODY until the digit entry screens are built: nothing is announced.
void scr_entry_announce(u16) {}
