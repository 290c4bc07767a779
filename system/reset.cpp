// system/reset.cpp
#include "system/reset.h"

#include "board/platform.h"
#include "system/startup.h"

void sys_reset_entry(void) {
    board_early_init();
    sys_user_start();
}
