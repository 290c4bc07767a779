// board/spi.cpp
#include "board/spi.h"

// MINIMAL BODY until board/ is built: there is no serial peripheral bus driver yet.
void spi_init(void) {}
