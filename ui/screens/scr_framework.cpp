// ui/screens/scr_framework.cpp
#include "ui/screens/scr_framework.h"

// MINIMAL BODY until the screen framework is built: there is no layout to reload.
void scr_layout_reload(void) {}
