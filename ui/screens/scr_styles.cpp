// ui/screens/scr_styles.cpp
#include "ui/screens/scr_styles.h"

namespace {
struct Styles {
    u32 style;
    u32 pending;
    u8 flag;
};
Styles g_styles{0, 0, 0};
}  // namespace

void scr_set_display_style(u32 style) {
    g_styles.style = style;
    g_styles.pending = 0;
}
void scr_set_pending_style(u32 style) { g_styles.pending = style; }
void scr_set_style_flag(u8 on) { g_styles.flag = on != 0 ? 1 : 0; }
u32 scr_display_style(void) { return g_styles.style; }
u32 scr_pending_style(void) { return g_styles.pending; }
u8 scr_style_flag(void) { return g_styles.flag; }
