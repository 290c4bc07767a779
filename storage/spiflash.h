// storage/spiflash.h: the SPI NOR flash driver: byte-addressed reads, page programs and block erases on the
// serial flash, serialised by one mutex.
//
// Start-up: spiflash_init once, from the start routine.
#pragma once
#include "platform/types.h"

void spiflash_init(void);
