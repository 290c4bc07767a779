// ui/screens/scr_shared.h: state the screens share: the screens' marker byte, which the radio
// side's system record sets and the screens read.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"

u8 scr_marker_get(void);
void scr_marker_set(u8 value);
