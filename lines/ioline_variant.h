// lines/ioline_variant.h: the digital-input variant the start report gives, and output line
// changes posted by other tasks.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

// The configured digital-input variant, 0..4.
u32 ioline_input_variant(void);
// Posts a change of output line id to level to the line module.
void ioline_post_line_change(u32 id, u32 level);
