// ui/screens/scr_settings.cpp
#include "ui/screens/scr_settings.h"

// MINIMAL BODY until the screens' settings are built: the keys are never swapped.
u32 scr_key_swap(void) { return 0; }
