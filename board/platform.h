// board/platform.h: the platform services of the board layer: the secondary interrupt controller and the
// board's constant capability answers.
#pragma once
#include "platform/types.h"

void irq2_attach(void);
u8 board_platform_type(void);
u32 board_cap_query_c(void);
