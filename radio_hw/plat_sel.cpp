// radio_hw/plat_sel.cpp: the active selection.
// MINIMAL BODY until the platform adapters are built: the selection value and its two hooks,
// without the start-up listener.
#include "radio_hw/plat_sel.h"

namespace {
PlatSelHook1 hook1 = nullptr;
PlatSelHook2 hook2 = nullptr;
u16 stored = 0;
}  // namespace

u16 plat_get_active_sel_id(void) {
    u16 value = 0;
    if (hook1 != nullptr && hook1(&value) != 0) return value;
    if (hook2 != nullptr) return hook2();
    return stored;
}

void plat_set_active_sel_id(u16 value) { stored = value; }
void plat_set_sel_hook1(PlatSelHook1 hook) { hook1 = hook; }
void plat_set_sel_hook2(PlatSelHook2 hook) { hook2 = hook; }
void plat_clear_sel_hook2(void) { hook2 = nullptr; }
