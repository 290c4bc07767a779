// serial/sci_hooks.h: what other components ask of the serial command interface's transmit
// window.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// While the interface's pending mark is set, keeps callback and (re)starts its 20 ms timer, at
// whose expiry the callback runs.
void sci_tx_window_start(void (*callback)(void));
