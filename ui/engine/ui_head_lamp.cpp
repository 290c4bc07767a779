// ui/engine/ui_head_lamp.cpp
#include "ui/engine/ui_head_lamp.h"

// MINIMAL BODY until the programming modes are built: the lamp is left as it is.
void ui_head_lamp_refresh(void) {}
