// ui/engine/ui_indicator.cpp
#include "ui/engine/ui_indicator.h"

#include "ui/engine/ui_event.h"

// MINIMAL BODY until the indicator outputs are built: the event gates start as they must
// (alerts disabled, group open); there are no outputs and no tick.
void ui_events_start(void) {
    ui_events_disable();
    ui_events_group_open(1);
}

// MINIMAL BODY until the indicator outputs are built: no output is claimed.
void ui_ind_start(u32) {}

// MINIMAL BODY until the indicator outputs are built: no output holds a claim.
void ui_ind_stop(u32) {}

// MINIMAL BODY until the indicator outputs are built: no output holds a claim.
bool ui_ind_holds_event(u32) { return false; }

// MINIMAL BODY until the indicator outputs are built: there is nothing to turn off.
void ui_ind_all_off(void) {}

// MINIMAL BODY until the indicator outputs are built: there is nothing to turn off.
void ui_ind_clear_all(void) { ui_ind_all_off(); }
