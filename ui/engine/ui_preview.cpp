// ui/engine/ui_preview.cpp
#include "ui/engine/ui_preview.h"

// MINIMAL BODY until the status preview is built: no capture runs, nothing is held.
u8 ui_preview_capture(const UiMessage *) { return 0; }
