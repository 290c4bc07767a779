// board/portmgr.cpp
#include "board/portmgr.h"

// MINIMAL BODY until board/ is built: there is no port manager yet.
void portmgr_init(void) {}
