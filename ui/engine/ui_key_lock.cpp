// ui/engine/ui_key_lock.cpp
#include "ui/engine/ui_key_lock.h"

// MINIMAL BODY until the key lock is built: no key is exempt.
u32 ui_key_lock_exempt(u32) { return 0; }
