// ui/screens/scr_bars.cpp
#include "ui/screens/scr_bars.h"

#include "ui/screens/scr_title_bar.h"

// MINIMAL BODY until the screen layer's redraw mark is built: there is no mark.
void scr_redraw_mark_clear(void) {}
