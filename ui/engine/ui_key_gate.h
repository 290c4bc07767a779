// ui/engine/ui_key_gate.h: the engine's gate for keys on their way to the screens: a key
// restriction (while it is active only the digit keys 1 to 12 pass, and those only when it
// allows digits; held-key events not at all), the toggle keys (a key whose long press
// switches something rather than acting on the screen) and the engine's steps for key 23 on its
// way to the screens.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

// Starts (active 1) or ends the key restriction; digits 1 lets the digit keys through meanwhile.
void ui_key_restriction_set(u8 active, u8 digits);
u8 ui_key_restricted(void);
u8 ui_key_digits_allowed(void);
// The toggle keys: whether code toggles at its long press (first test), whether it does so
// also outside a call (second test), and the toggle itself. No key is programmed to toggle.
u8 ui_key_toggle_test(u32 code);
u8 ui_key_toggle_test2(u32 code);
void ui_key_toggle(u32 code);

// Key 23 on its way to the screens: the hook runs first at a press; while the inhibit is set the
// press goes no further; the action is told of the press (down 1, with the key's action word and
// the head) and of the release (down 0). Nothing in the radio gives the hook or the action more
// to do, and nothing inhibits key 23.
void ui_key23_hook(u32 value);
u8 ui_key23_inhibit(void);
void ui_key23_action(u32 value, u32 word, u32 down, u8 head);
