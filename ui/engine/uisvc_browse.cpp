// ui/engine/uisvc_browse.cpp
#include "ui/engine/uisvc_browse.h"

#include "ui/engine/ui_head_state.h"
#include "ui/engine/uisvc_home.h"

// MINIMAL BODY until the UI services' browse hold is built: nothing is noted.
void uisvc_browse_started(PwWindow *) {}
// MINIMAL BODY until the UI services' browse notification is built: nothing is sent.
void uimsg_browse_notify(u32) {}
// MINIMAL BODY until the UI services' browse deferral is built: a busy radio defers the action
// (the browse sends it at the call lock's release), nothing more runs.
u8 uisvc_browse_defer(void) { return ui_radio_state_get() == 0 ? 0 : 1; }
// MINIMAL BODY until the UI services' browse hold is built: no bit is kept.
void uisvc_browse_hold_set(u32) {}
// MINIMAL BODY until the UI services' browse hold is built: no hold timer starts.
void uisvc_browse_hold_clear(u32) {}
// MINIMAL BODY until the UI services' browse hold is built: no selection value is recorded.
u32 uisvc_browse_hold_forget(u32 value) { return value; }

// MINIMAL BODY until the heads' local display override is built: the display object's bytes.
u8 uisvc_head_list_flag(void) {
    const UiDisplayObject *d = ui_hs_current_display_object();
    return d != nullptr ? d->list_flag : 0;
}
// MINIMAL BODY until the heads' local display override is built: the display object's bytes.
u8 uisvc_head_dial_flag(void) {
    const UiDisplayObject *d = ui_hs_current_display_object();
    return d != nullptr ? d->dial_flag : 0;
}
// MINIMAL BODY until the pending selection's release is built: nothing is pending to release.
void ui_window_release(PwWindow *) {}
