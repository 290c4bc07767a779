// runtime/platform_table.h: the platform table and the board marker in flash.
#pragma once
#include "platform/types.h"

void board_marker_read_label(void);
void board_marker_check(void);
u8 board_local_platform(void);
u8 board_local_sub_id(void);
