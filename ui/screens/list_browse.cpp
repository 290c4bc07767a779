// ui/screens/list_browse.cpp
#include "ui/screens/list_browse.h"

// MINIMAL BODY until ui/screens/ is built: no list is browsed.
u16 list_get_browsed_item(void) { return 0xFFFF; }
