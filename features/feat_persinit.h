// features/feat_persinit.h: the PERS start-up listeners, told of the radio's activity (a channel
// applied, a location profile armed, a data bearer up).
//
// Calls: the PERS task.
#pragma once
#include "platform/types.h"

// Calls every PERS start-up listener with the value.
void feat_persinit_notify(u32 value);
