// radio_hw/hw_indication.cpp
#include "radio_hw/hw_indication.h"

namespace {
HwIndicationView g_view;
}  // namespace

// MINIMAL BODY until the platform indications are built: the request is counted.
void hw_trigger_indication(u32 index) {
    ++g_view.triggers;
    g_view.last_index = index;
}

HwIndicationView &hw_indication_view(void) { return g_view; }
