// ui/screens/scr_messages.cpp
#include "ui/screens/scr_messages.h"

// MINIMAL BODY until the screens' list of pending notices is built: nothing is queued.
void scr_on_head_state_word(u32) {}

// MINIMAL BODY until the screens' selector notice setting is built: the refusal beep is used.
u32 scr_selector_notice_enabled(void) { return 0; }
