// ui/engine/ui_preview.h: the status preview: while a capture runs it keeps the newest copy of
// each of the current head's status messages 0x1C18, 0x1C3F, 0x1C40, 0x1C46 and 0x1C84.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

struct UiMessage;

// 1 when the message was captured: it then goes no further.
u8 ui_preview_capture(const UiMessage *msg);
void ui_preview_end_any(void);      // ends a preview that runs, whatever its state
u8 ui_stat_display_option(void);    // the status display option of the current head (0 or 1)
