// ui/screens/scr_bars.h: the status bar and the soft-key label bar, as the UI engine asks them.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

void scr_status_bar_request_refresh_soon(void);
// Reloads the soft-key labels of the current head's function keys.
void scr_softkey_bar_load_key_labels(void);
// Refresh requests of single status-bar indicators.
void scr_ind17_request_refresh(void);
