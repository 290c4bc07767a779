// services/siscm.cpp
#include "services/siscm.h"

// MINIMAL BODY until services/ is built: every message is ignored.
void siscm_handle_message(TaskMessage *message) {}
