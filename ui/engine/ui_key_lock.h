// ui/engine/ui_key_lock.h: the key lock as the screens ask it.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

// 1 when the key is exempt from the lock (key 13: not under the full lock and field 0x25304 is
// 18; key 14: field 0x22617); 0 for other keys.
u32 ui_key_lock_exempt(u32 key);
