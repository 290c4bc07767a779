// radio_hw/active_sel.cpp
#include "radio_hw/active_sel.h"

namespace {
volatile u32 g_active_sel = 0xFFFF;
}

void plat_set_active_sel_id(u32 id) { g_active_sel = id; }
u32 plat_get_active_sel_id(void) { return g_active_sel; }
