// features/feat_cfg.h: optional reads of the programmed configuration for the radio features: a
// value that the configuration does not hold (database closed, instance or field missing) gives
// false, never a stop.
//
// Calls: any task.
#pragma once
#include "platform/types.h"

bool feat_cfg_read(u32 id, u16 instance, u32 *out);
// The value, or fallback when the configuration does not hold it.
u32 feat_cfg_or(u32 id, u16 instance, u32 fallback);
