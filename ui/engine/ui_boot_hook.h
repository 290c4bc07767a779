// ui/engine/ui_boot_hook.h: the engine's hook for the boot mode character that the keypad
// control hands over once at start.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once

// This build does nothing with the character.
void ui_boot_mode_hook(char mode);
