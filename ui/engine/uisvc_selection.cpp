// ui/engine/uisvc_selection.cpp: the selection state the screens read.
#include "ui/engine/uisvc_selection.h"

// MINIMAL BODY until the head state and the selection request service are built: no selection,
// nothing pending, no call.
u32 uisvc_head_selection(void) { return 0; }
u32 uisvc_selection_pending(void) { return 0; }
u32 uisvc_selection_temporary(void) { return 0; }
u32 ui_call_flags_kind4(void) { return 0; }
