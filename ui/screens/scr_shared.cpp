// ui/screens/scr_shared.cpp
#include "ui/screens/scr_shared.h"

namespace {
u8 g_screens_marker = 0;
}  // namespace

u8 scr_marker_get(void) { return g_screens_marker; }
void scr_marker_set(u8 value) { g_screens_marker = value; }
