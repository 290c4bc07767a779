// p25sig/trunking/trunk_site.cpp
#include "p25sig/trunking/trunk_site.h"

// MINIMAL BODY until the site broadcasts are built: no site is known.
u32 trunk_site_known(void) { return 0; }
