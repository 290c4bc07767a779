// ui/engine/ui_emerg.cpp
#include "ui/engine/ui_emerg.h"

// MINIMAL BODY until the emergency state is built: no emergency is in progress.
u8 ui_emerg_active(void) { return 0; }

// MINIMAL BODY until the emergency state is built: the preset is not kept.
void ui_emerg_preset_set(u32) {}
// MINIMAL BODY until the emergency state is built: no emergency icon is wanted.
u8 ui_emerg_icon_flag_get(void) { return 0; }

// MINIMAL BODY until the emergency state is built: no emergency, nothing to do.
void ui_emerg_power_key(void) {}
