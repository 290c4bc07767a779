// ui/screens/scr_countdown.cpp
#include "ui/screens/scr_countdown.h"

#include "ui/engine/ui_util.h"
#include "ui/screens/scr_manager.h"

// MINIMAL BODY until the countdown dialog is built: no dialog opens.
void scr_countdown_dialog_open(u32) {}
// MINIMAL BODY until the countdown dialog is built: no dialog is open.
void scr_countdown_dialog_close(void) {}
// MINIMAL BODY until the countdown dialog is built: only the home screen's refresh.
void scr_countdown_dialog_redraw(void) {
    const UiScreenHead *r = scr_record(scr_active_window());
    if (r != nullptr && r->screen_id == 1) {
        ui_refresh_tick();
    }
}
