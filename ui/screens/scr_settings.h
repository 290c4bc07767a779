// ui/screens/scr_settings.h: settings of the screens that the engine's services read.
//
// Calls: the UIMMI_ENGINE task (8).
#pragma once
#include "platform/types.h"

// The screens' key-swap setting: 1 while keys 13/14 and 15/16 are exchanged.
u32 scr_key_swap(void);
