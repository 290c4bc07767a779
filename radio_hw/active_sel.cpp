// radio_hw/active_sel.cpp
#include "radio_hw/active_sel.h"

namespace {
volatile u32 g_active_sel = 0xFFFF;
PlatSelHook1 g_hook1 = nullptr;
PlatSelHook2 g_hook2 = nullptr;
}  // namespace

void plat_set_active_sel_id(u32 id) { g_active_sel = id; }

u32 plat_get_active_sel_id(void) {
    u16 value = 0;
    if (g_hook1 != nullptr && g_hook1(&value) != 0) return value;
    if (g_hook2 != nullptr) return g_hook2();
    return g_active_sel;
}

void plat_set_sel_hook1(PlatSelHook1 hook) { g_hook1 = hook; }
void plat_set_sel_hook2(PlatSelHook2 hook) { g_hook2 = hook; }
void plat_clear_sel_hook2(void) { g_hook2 = nullptr; }
