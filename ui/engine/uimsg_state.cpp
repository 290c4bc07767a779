// ui/engine/uimsg_state.cpp
#include "ui/engine/uimsg_state.h"

// MINIMAL BODY until the state and notice commands are built: nothing happens.
void uimsg_on_state_command(const TaskMessage *) {}
void uimsg_on_notice_command(const TaskMessage *) {}
