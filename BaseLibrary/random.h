// BaseLibrary/random.h: random numbers on the firmware's own generator, the board C library's:
// a 64-bit linear congruential state (x := x * 6364136223846793005 + 1) whose values are its
// bits 32 to 62, 31 bits (0 to 0x7FFFFFFF). Its state starts at 1 and sys_random_seed sets it,
// so a seed gives the same sequence in every build, whatever the host's C library holds. The
// IO_HI task seeds it once at start-up.
//
// Calls: any task. The generator's state is one per image and not guarded: two tasks drawing
// at once may draw the same value.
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
