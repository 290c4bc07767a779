// serial/sci_hooks.cpp
#include "serial/sci_hooks.h"

// MINIMAL BODY until the serial command interface's reports are built: nothing is taken.
void sci_on_pers_message(TaskMessage *) {}

// MINIMAL BODY until the serial command interface is built: its deferral is never enabled.
void sci_defer_callback(void (*)(void)) {}
