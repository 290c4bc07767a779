// ui/engine/ui_preview.cpp
#include "ui/engine/ui_preview.h"

// MINIMAL BODY until the status preview is built: no capture runs, nothing is held.
u8 ui_preview_capture(const UiMessage *) { return 0; }
// MINIMAL BODY until the status preview is built: there is no preview to end; option 0.
void ui_preview_end_any(void) {}
u8 ui_stat_display_option(void) { return 0; }
