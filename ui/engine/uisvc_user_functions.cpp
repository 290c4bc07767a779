// ui/engine/uisvc_user_functions.cpp
#include "ui/engine/uisvc_user_functions.h"

#include "ui/engine/uisvc.h"

// MINIMAL BODY until the UI services' mode steps are built: nothing changes.
void uisvc_mode_toggle(u32) {}
// MINIMAL BODY until the UI services' mode steps are built: nothing starts.
void uisvc_mode_start(void) {}
// MINIMAL BODY until the UI services' toggles are built: nothing changes.
void uisvc_user_toggle(u32) {}
// MINIMAL BODY until the UI services' availability query is built: not available.
u8 uisvc_function19_available(void) { return 0; }
// MINIMAL BODY until the announcement service's key calls are built: the service is not active.
u8 uisvc_announce_active(void) { return 0; }
// MINIMAL BODY until the announcement service's key calls are built: nothing is announced.
void uisvc_announce_state(void) {}
// MINIMAL BODY until the announcement service's key calls are built: nothing to cancel.
void uisvc_announce_cancel(void) {}
// MINIMAL BODY until the announcement service's key calls are built: nothing is announced.
void uisvc_announce_class(u32, u32) {}
// MINIMAL BODY until the UI services' confirm flag is kept: not set.
u8 uisvc_confirm_flag(void) { return 0; }
// MINIMAL BODY until the UI services' key-text value is kept: 0.
u32 uisvc_key_text_value(void) { return 0; }
