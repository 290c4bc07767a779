// ui/engine/uisvc_selection.cpp: the selection state the screens read.
#include "ui/engine/uisvc_selection.h"

#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/ui_preview.h"

// The current head's selection word (the engine keeps no local override of it).
u32 uisvc_head_selection(void) { return ui_hs_selected_group(ui_current_head()); }
// The selection request (0x1C10) is outstanding.
u32 uisvc_selection_pending(void) { return ui_preview_pending(); }
// A previewed selection stands in for the head's while the preview is active.
u32 uisvc_selection_temporary(void) { return ui_preview_active(); }
// No report of the radio side carries a head's selection state or its plain-confirmation
// setting: no selection waits for its confirmation (state 2), and the plain form is not allowed.
u32 uisvc_head_selection_state(void) { return 0; }
u8 uisvc_head_plain_confirm(void) { return 0; }
