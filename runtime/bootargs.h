// runtime/bootargs.h: the boot loader's argument block, the start-up flags and the two boot flags kept in
// the RAM that survives restarts.
//
// sys_parse_boot_args: once, from the start routine; 1 when a loader vector ('B' marker) was
// there. sys_boot_warm: the start mode is not a cold start ('H').
#pragma once
#include "platform/types.h"

int sys_parse_boot_args(void);
bool sys_boot_warm(void);
void sys_take_boot_flag(void);
bool sys_boot_flag_a(void);
bool sys_boot_flag_b_taken(void);
void sys_set_boot_flag_p(u8 v);
