// ui/engine/uisvc_choice.cpp
#include "ui/engine/uisvc_choice.h"

namespace {
constexpr u32 OPTIONS = 5;
struct ChoiceState {
    u32 select_mode_a;
    u32 options[OPTIONS];
    u8 menu_gate[2];
};
ChoiceState g_choice{0, {0, 0, 0, 0, 0}, {1, 1}};
}  // namespace

void uisvc_select_mode_a(u32 mode) { g_choice.select_mode_a = mode; }
u32 uisvc_select_mode_a_value(void) { return g_choice.select_mode_a; }

void uisvc_set_option_a(u32 value) { g_choice.options[0] = value; }
void uisvc_set_option_b(u32 value) { g_choice.options[1] = value; }
void uisvc_set_option_c(u32 value) { g_choice.options[2] = value; }
void uisvc_set_option_d(u32 value) { g_choice.options[3] = value; }
void uisvc_set_option_e(u32 value) { g_choice.options[4] = value; }
u32 uisvc_option_value(u32 which) { return which < OPTIONS ? g_choice.options[which] : 0; }

void uisvc_menu_gate_set(u32 which, u8 on) {
    if (which < 2) {
        g_choice.menu_gate[which] = on != 0 ? 1 : 0;
    }
}
u8 uisvc_menu_gate_open(void) {
    return g_choice.menu_gate[0] != 0 || g_choice.menu_gate[1] != 0 ? 1 : 0;
}
