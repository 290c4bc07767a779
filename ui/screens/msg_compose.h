// ui/screens/msg_compose.h: the message composer's openers that other screens use.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

// Opens the composer with the position display's page as its text; 1 when it opened.
u8 msg_compose_position(void);
