// p25sig/debug/p25ovr_console.h: the console's link-override command (761): without values the
// override report; [0] ends the override; [1] applies the stored required state again;
// [1, 0, dir] a control channel; [1, 1, dir, remain, 0] a traffic channel that follows the
// received grants; [1, 1, dir, remain, 1, ident, number] a fixed traffic channel (dir 0
// downlink, 1 uplink). Answers 0, 4 when the override cannot be applied, 3 for any other shape.
//
// Calls: the CP task (the console's table B).
#pragma once
#include "console/cmdarg.h"

constexpr u32 P25OVR_CONSOLE_ID = 232;
void p25ovr_console(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
