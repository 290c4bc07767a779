// ui/engine/ui_indicator.h: the indicator outputs that UI events light (seven outputs, each a
// list of claims by event code; the first claim drives the output's pattern).
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

// The engine's start of events and indicators: outputs cleared, alerts disabled, the group of
// codes 54..61 open, the 100 ms tick started.
void ui_events_start(void);
void ui_ind_start(u32 code);  // an event of table kind 1 claims its output
void ui_ind_stop(u32 code);
bool ui_ind_holds_event(u32 code);  // some output still holds a claim of the code
void ui_ind_all_off(void);
void ui_ind_clear_all(void);
