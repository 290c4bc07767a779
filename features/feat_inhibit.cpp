// features/feat_inhibit.cpp
#include "features/feat_inhibit.h"

namespace {
bool g_active = false;
bool g_permanent = false;
}  // namespace

// MINIMAL BODY until features/ is built: the radio is inhibited only when a test says so.
bool feat_inhibit_active(void) { return g_active; }

// MINIMAL BODY until features/ is built: the radio is inhibited only when a test says so.
bool feat_inhibit_permanent(void) { return g_permanent; }

void feat_inhibit_set_for_tests(bool active, bool permanent) {
    g_active = active;
    g_permanent = permanent;
}
