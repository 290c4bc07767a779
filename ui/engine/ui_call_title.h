// ui/engine/ui_call_title.h: the title text of the current call record.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

// Writes the current call's title (at most size - 1 bytes and a terminator) into out.
void ui_call_title_text(char *out, u32 size);
