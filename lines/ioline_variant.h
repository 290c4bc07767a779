// lines/ioline_variant.h: output line changes posted by other tasks. (The start report's and the
// emergency line report's input state is the emergency input's reported state,
// ioline_emergency_state of lines/ioline_func.h.)
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// Posts a change of output line id to level to the line module.
void ioline_post_line_change(u32 id, u32 level);
