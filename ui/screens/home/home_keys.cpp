// ui/screens/home/home_keys.cpp
#include "ui/screens/home/home_keys.h"

// MINIMAL BODY until the home keys are built: keys do nothing.
void home_on_key(HomeRecord *, PwWindow *, u32) {}
void home_digit_key(HomeRecord *, PwWindow *, u32) {}
void home_left_key(HomeRecord *, PwWindow *) {}
u32 home_state7_right_key(void) { return 0; }
u32 home_message_right_key(void) { return 0; }
