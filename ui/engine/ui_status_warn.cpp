// ui/engine/ui_status_warn.cpp
#include "ui/engine/ui_status_warn.h"

// MINIMAL BODY until the status warnings are built: there is no warning to show.
u32 ui_status_warning_text(u32 *reminder) {
    if (reminder != nullptr) {
        *reminder = 0;
    }
    return 0;
}
// MINIMAL BODY until the status warnings are built: nothing is marked.
void ui_status_warnings_unmark(void) {}
// MINIMAL BODY until the activity alerts are built: no alert sounds.
void ui_activity_alerts_start(u32) {}
// MINIMAL BODY until the activity alerts are built: no alert sounds.
void ui_activity_alerts_end(void) {}
