// BaseLibrary/random.cpp
#include "BaseLibrary/random.h"

#include <cstdlib>

static u32 draw31(void) { return static_cast<u32>(std::rand()) & 0x7FFFFFFF; }

void sys_random_seed(u32 seed) { std::srand(seed); }

u32 sys_random_below(u32 n) {
    if (n == 0) {
        return 0;
    }
    if (n <= 0x80000000u) {
        // 2^31 values; the top 2^31 mod n of them would make the low results likelier.
        const u32 limit = 0x7FFFFFFFu - (0x80000000u % n);
        u32 r;
        do {
            r = draw31();
        } while (r > limit);
        return r % n;
    }
    // Wider than one draw: 62 bits from two.
    const u64 span = u64{1} << 62;
    const u64 limit = span - 1 - span % n;
    u64 r;
    do {
        r = u64{draw31()} << 31 | draw31();
    } while (r > limit);
    return static_cast<u32>(r % n);
}

u32 sys_random_range(u32 lo, u32 hi) {
    const u32 n = hi - lo + 1;
    if (n == 0) {  // every u32
        return static_cast<u32>(u64{draw31()} << 31 | draw31());
    }
    return lo + sys_random_below(n);
}

s32 sys_random_short(void) { return static_cast<s16>(draw31() & 0xFFFF); }
