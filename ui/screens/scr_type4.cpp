// ui/screens/scr_type4.cpp
#include "ui/screens/scr_type4.h"

// MINIMAL BODY until the selection screens report their state: none is shown idle, so channel
// changes are announced.
u8 scr_type4_screen_idle(void) { return 0; }
