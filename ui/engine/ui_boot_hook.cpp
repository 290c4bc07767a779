// ui/engine/ui_boot_hook.cpp
#include "ui/engine/ui_boot_hook.h"

void ui_boot_mode_hook(char) {}
