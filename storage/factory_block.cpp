// storage/factory_block.cpp
#include "storage/factory_block.h"

// MINIMAL BODY until storage/ is built: there is no factory identity block to read.
void factory_block_read(void) {}
