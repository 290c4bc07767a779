// serial/sci_hooks.cpp
#include "serial/sci_hooks.h"

// MINIMAL BODY until the serial command interface's reports are built: nothing is taken.
void sci_on_pers_message(TaskMessage *) {}
