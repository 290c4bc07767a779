// board/gpio.cpp
#include "board/gpio.h"

// MINIMAL BODY until board/ is built: there are no supply switches yet.
void board_supply_init(void) {}
