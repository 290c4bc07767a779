// ui/screens/scr_home.h: the home screen (screen kind 1), as the screen opener creates it.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"
#include "ui/pw/pw_window.h"

// Creates the home screen as a window covering parent, mapped and focused; null when no window
// could be made.
PwWindow *scr_home_create(PwWindow *parent, u32 screen_id, u32 arg, u32 node);
