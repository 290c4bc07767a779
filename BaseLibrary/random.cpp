// BaseLibrary/random.cpp
#include "BaseLibrary/random.h"

namespace {

constexpr u64 RANDOM_MULTIPLIER = 6364136223846793005u;
constexpr u64 RANDOM_INCREMENT = 1;

u64 g_state = 1;  // as if seeded with 1

u32 draw31(void) {
    g_state = g_state * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
    return static_cast<u32>(g_state >> 32) & 0x7FFFFFFF;
}

}  // namespace

void sys_random_seed(u32 seed) { g_state = seed; }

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
