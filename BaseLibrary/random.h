// BaseLibrary/random.h: random numbers on the C library's generator, whose values are 31 bits
// (0 to 0x7FFFFFFF). The IO_HI task seeds it once at start-up.
//
// Calls: any task. The generator's state is the C library's, per process, and not guarded: two
// tasks drawing at once may draw the same value.
#pragma once
#include "platform/types.h"

void sys_random_seed(u32 seed);
// Uniform in [0, n): values of the generator that would favour the low results are drawn again.
// 0 for n = 0, without drawing.
u32 sys_random_below(u32 n);
// Uniform in [lo, hi] (lo <= hi); the full range 0 to 0xFFFFFFFF when it spans every u32.
u32 sys_random_range(u32 lo, u32 hi);
// The low 16 bits of one value of the generator, sign-extended.
s32 sys_random_short(void);
