// ui/screens/scr_timing.cpp
#include "ui/screens/scr_timing.h"

namespace {
u32 g_code = 205;
}

// MINIMAL BODY until the idle reminder is built: the code is kept, no reminder sounds.
void scr_reminder_set(u32 code) { g_code = code; }
void scr_reminder_enable(u32) {}
void scr_reminder_key(void) {}
u32 scr_reminder_code(void) { return g_code; }
