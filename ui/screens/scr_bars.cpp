// ui/screens/scr_bars.cpp
#include "ui/screens/scr_bars.h"

// MINIMAL BODY until the status bar is built: there is no bar to refresh.
void scr_status_bar_request_refresh_soon(void) {}

// MINIMAL BODY until the soft-key label bar is built: there are no labels to load.
void scr_softkey_bar_load_key_labels(void) {}

// MINIMAL BODY until the status indicators are built: there is no indicator to refresh.
void scr_ind17_request_refresh(void) {}
