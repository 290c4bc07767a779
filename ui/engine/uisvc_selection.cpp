// ui/engine/uisvc_selection.cpp: the selection state the screens read.
#include "ui/engine/uisvc_selection.h"

// MINIMAL BODY until the head state and the selection request service are built: no selection,
// nothing pending, no call.
u32 uisvc_head_selection(void) { return 0; }
u32 uisvc_selection_pending(void) { return 0; }
u32 uisvc_selection_temporary(void) { return 0; }
// MINIMAL BODY until the head state and the selection request service are built: the head's
// selection is never in its confirmable state 2, and the plain confirmation is not allowed.
u32 uisvc_head_selection_state(void) { return 0; }
u8 uisvc_head_plain_confirm(void) { return 0; }
