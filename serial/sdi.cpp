// serial/sdi.cpp
#include "serial/sdi.h"

// MINIMAL BODY until the serial data interface is built: never active.
u32 sdi_is_active(void) { return 0; }
