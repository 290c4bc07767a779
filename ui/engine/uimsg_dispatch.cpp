// ui/engine/uimsg_dispatch.cpp
#include "ui/engine/uimsg_dispatch.h"

// MINIMAL BODY until the dispatcher's table is built: nothing is handled.
u8 UiMessageDispatcher(const TaskMessage *) { return 0; }
