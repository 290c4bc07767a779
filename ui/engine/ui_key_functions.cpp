// ui/engine/ui_key_functions.cpp
#include "ui/engine/ui_key_functions.h"

// MINIMAL BODY until the programmable key functions are built: no key has a function.
u16 ui_key_function(u32) { return UI_KEY_NO_FUNCTION; }

// MINIMAL BODY until the key layout is built: the layout index of the fixed layout.
u32 ui_key_index(u32 code, u32 *index) {
    if (code >= 17 && code <= 22) {
        *index = code - 17;
        return 1;
    }
    if (code >= 1 && code <= 10) {
        *index = code + 5;
        return 1;
    }
    return 0;
}

// MINIMAL BODY until the programmable key functions are built: no key is listed.
u32 ui_key_listed(u32) { return 0; }

// MINIMAL BODY until the engine's key sequences are built: no sequence runs.
u32 ui_sequence_state_active(void) { return 0; }
// MINIMAL BODY until the programmable key functions are built: no key press was handled by them.
u8 ui_key_is_done(void) { return 0; }
