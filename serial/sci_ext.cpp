// serial/sci_ext.cpp
#include "serial/sci_ext.h"

namespace {
u32 g_monitor;
}  // namespace

// MINIMAL BODY until the extended commands are built: the switch is only what a caller set; no
// command sets it.
void sci_set_monitor(u32 on) { g_monitor = on != 0 ? 1 : 0; }
u32 sci_monitor_on(void) { return g_monitor; }
