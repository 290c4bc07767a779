// radio_hw/hw_indication.cpp
#include "radio_hw/hw_indication.h"

namespace {
HwIndicationView g_view;
}  // namespace

// No platform activity indication is enabled in this radio's board, so a request starts nothing;
// it is counted for the board view.
void hw_trigger_indication(u32 index) {
    ++g_view.triggers;
    g_view.last_index = index;
}

HwIndicationView &hw_indication_view(void) { return g_view; }
