// ui/screens/scr_type4.h: whether the screens of type 4 (the selection screens) are idle, so that
// an announcement of the channel would not talk over a selection in progress.
//
// Calls: the UIMMI_ENGINE task.
#pragma once
#include "platform/types.h"

u8 scr_type4_screen_idle(void);
