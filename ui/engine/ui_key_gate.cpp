// ui/engine/ui_key_gate.cpp
#include "ui/engine/ui_key_gate.h"

namespace {

struct KeyGate {
    u8 restricted;
    u8 digits;
};
KeyGate g_gate;

}  // namespace

void ui_key_restriction_set(u8 active, u8 digits) {
    g_gate.restricted = active != 0 ? 1 : 0;
    g_gate.digits = digits != 0 ? 1 : 0;
}

u8 ui_key_restricted(void) { return g_gate.restricted; }
u8 ui_key_digits_allowed(void) { return g_gate.digits; }

// No key function of the key tables toggles at a long press: both tests fail and the toggle has
// nothing to switch.
u8 ui_key_toggle_test(u32) { return 0; }
u8 ui_key_toggle_test2(u32) { return 0; }
void ui_key_toggle(u32) {}

void ui_key23_hook(u32) {}
u8 ui_key23_inhibit(void) { return 0; }
void ui_key23_action(u32, u32, u32, u8) {}
