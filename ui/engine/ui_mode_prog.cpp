// ui/engine/ui_mode_prog.cpp
#include "ui/engine/ui_modes.h"

#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_mode_common.h"

// MINIMAL BODY until the programming, state-3 and detached modes are built: no programming screen.
void ui_prog_enter(void) {}

// MINIMAL BODY until the programming, state-3 and detached modes are built: nothing to stop.
void ui_prog_leave(void) {}

// MINIMAL BODY until the programming, state-3 and detached modes are built: no screen.
void ui_state3_enter(void) {}

// MINIMAL BODY until the programming, state-3 and detached modes are built: nothing to stop.
void ui_state3_leave(void) {}

// MINIMAL BODY until the programming, state-3 and detached modes are built: keys go to the common notify operation.
void ui_state3_key(TaskMessage *key_event) { ui_mode_key_base(key_event); }

// MINIMAL BODY until the programming, state-3 and detached modes are built: messages go to the base operation.
void ui_state3_message(TaskMessage *message) { ui_mode_message_base(message); }

// MINIMAL BODY until the programming, state-3 and detached modes are built: the mode is never entered.
void ui_detached_enter(void) {}

// MINIMAL BODY until the programming, state-3 and detached modes are built: the mode is never entered.
void ui_detached_message(TaskMessage *) {}

// MINIMAL BODY until the programming, state-3 and detached modes are built: no reason is kept.
void ui_prog_reason_set(u8, u32, u32) {}
