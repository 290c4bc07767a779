// board/spi.h: the serial peripheral bus controller and its devices.
//
// spi_init: once, from the start routine.
#pragma once
#include "platform/types.h"

void spi_init(void);
