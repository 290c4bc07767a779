// features/feat_alink.h: the audio data link's CP-task side of the engine client table's
// registration (0x184E), answered with 0x0C48.
//
// Calls: the CP task.
#pragma once
#include "runtime/message.h"

void alink_on_register(const TaskMessage *message);
