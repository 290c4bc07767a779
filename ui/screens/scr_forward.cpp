// ui/screens/scr_forward.cpp: the screen manager's message forwarding to the active screen.
#include "ui/screens/scr_manager.h"

// MINIMAL BODY until the screen manager is built: does nothing.
void scr_forward_to_active(const TaskMessage *) {}
