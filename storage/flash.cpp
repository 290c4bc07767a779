// storage/flash.cpp
#include "storage/flash.h"

// MINIMAL BODY until storage/ is built: there is no flash driver yet.
void flash_init(void) {}
