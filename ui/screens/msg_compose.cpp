// ui/screens/msg_compose.cpp
#include "ui/screens/msg_compose.h"

// MINIMAL BODY until the message composer is built: the composer does not open.
u8 msg_compose_position(void) { return 0; }
