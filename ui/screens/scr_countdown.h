// ui/screens/scr_countdown.h: the countdown dialog (screen 423) that the engine's status
// countdown opens for the kinds that use it, closes and asks to redraw.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

constexpr u32 SCR_COUNTDOWN_SCREEN = 423;

void scr_countdown_dialog_open(u32 kind);
void scr_countdown_dialog_close(void);  // nothing when it is not open
// The countdown's value changed: the dialog is repainted when it is the active screen; the home
// screen (1), when active, gets a refresh tick.
void scr_countdown_dialog_redraw(void);
