// p25sig/trunking/trunk_site.cpp
#include "p25sig/trunking/trunk_site.h"

namespace {
u32 g_known;
}  // namespace

// MINIMAL BODY until the site broadcasts are built: no site is known unless a test says so.
u32 trunk_site_known(void) { return g_known; }
void trunk_site_set_known_for_tests(u32 known) { g_known = known; }
