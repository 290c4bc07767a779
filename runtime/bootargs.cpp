// runtime/bootargs.cpp
#include "runtime/bootargs.h"

// MINIMAL BODY until the boot arguments are built: no loader vector is read.
int sys_parse_boot_args(void) {
    return 0;
}

// MINIMAL BODY until the boot arguments are built: every start counts as cold.
bool sys_boot_warm(void) {
    return false;
}

// MINIMAL BODY until the boot flags are built: there is no flag to take.
void sys_take_boot_flag(void) {}

// MINIMAL BODY until the boot flags are built: flag A is never set.
bool sys_boot_flag_a(void) {
    return false;
}

// MINIMAL BODY until the boot flags are built: flag B is never taken.
bool sys_boot_flag_b_taken(void) {
    return false;
}

// MINIMAL BODY until the boot flags are built: the maintenance flag is not kept.
void sys_set_boot_flag_p(u8 v) {}
