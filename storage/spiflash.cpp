// storage/spiflash.cpp
#include "storage/spiflash.h"

// MINIMAL BODY until storage/ is built: there is no SPI flash driver yet.
void spiflash_init(void) {}
