// runtime/platform_table.cpp
#include "runtime/platform_table.h"

// MINIMAL BODY until the board marker is built: there is no image label.
void board_marker_read_label(void) {}

// MINIMAL BODY until the board marker is built: there is nothing to check.
void board_marker_check(void) {}

// MINIMAL BODY until the platform table is built: the node code of this board is 8.
u8 board_local_platform(void) {
    return 8;
}

// MINIMAL BODY until the platform table is built: the sub-address is 0.
u8 board_local_sub_id(void) {
    return 0;
}
