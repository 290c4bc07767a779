// ui/screens/scr_forward.cpp
#include "ui/screens/scr_forward.h"

// MINIMAL BODY until the screens are built: no screen is up to take the message.
void scr_forward_to_active(const TaskMessage *) {}
