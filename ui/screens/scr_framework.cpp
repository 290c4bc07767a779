// ui/screens/scr_framework.cpp
#include "ui/screens/scr_framework.h"

// MINIMAL BODY until the screen framework is built: there is no layout to reload.
void scr_layout_reload(void) {}

// MINIMAL BODY until the screens' settings are built: names are shown.
u32 scr_name_display(void) { return 1; }
