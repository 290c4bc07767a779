// serial/sci_hooks.cpp
#include "serial/sci_hooks.h"

// MINIMAL BODY until the serial command interface's reports are built: the pending mark is never
// set, so the window never opens.
void sci_tx_window_start(void (*)(void)) {}
