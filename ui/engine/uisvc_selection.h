// ui/engine/uisvc_selection.h: what the screens read of the current head's selection and of the
// selection request service, and the current call record's kind-4 flag.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"

u32 uisvc_head_selection(void);       // the current head's selection word
u32 uisvc_selection_pending(void);    // 1 while a selection request is outstanding
u32 uisvc_selection_temporary(void);  // 1 while a temporary selection is in force
// The current head's selection state (2: a selection waits for its confirmation) and whether it
// allows the plain confirmation (dialogs 215 and 221).
u32 uisvc_head_selection_state(void);
u8 uisvc_head_plain_confirm(void);
