// board/gpio.h: GPIO and the board description, with the board's supply switches.
#pragma once
#include "platform/types.h"

void board_supply_init(void);
