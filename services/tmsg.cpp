// services/tmsg.cpp
#include "services/tmsg.h"

// MINIMAL BODY until the text and status message service is built: there are no settings.
void tmsg_load_settings(void) {}
