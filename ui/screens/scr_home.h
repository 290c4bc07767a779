// ui/screens/scr_home.h: the home screen's painting (screen kind 1).
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "ui/pw/pw_gc.h"

// Paints the home screen into the context's window.
void scr_home_paint(PwGC *gc);
