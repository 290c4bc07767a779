// board/platform.cpp
#include "board/platform.h"

// MINIMAL BODY until board/ is built: there is no secondary interrupt controller driver yet.
void irq2_attach(void) {}

// MINIMAL BODY until board/ is built: the answer is this board's constant.
u8 board_platform_type(void) {
    return 1;
}

// MINIMAL BODY until board/ is built: the answer is this board's constant.
u32 board_cap_query_c(void) {
    return 0;
}
