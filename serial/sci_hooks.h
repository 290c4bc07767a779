// serial/sci_hooks.h: the serial command interface's view of the PERS task's messages.
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

// Acts on the blocks 0x1C00 and 0x2C00 only (the reports 0x2C48, 0x2C4F and 0x2C50).
void sci_on_pers_message(TaskMessage *message);

// When the interface's deferral is enabled, keeps callback and (re)starts its 20 ms timer, at
// whose expiry the callback runs.
void sci_defer_callback(void (*callback)(void));
