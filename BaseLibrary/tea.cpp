// BaseLibrary/tea.cpp
#include "BaseLibrary/tea.h"

constexpr u32 TEA_DELTA = 0x9E3779B9;
constexpr u32 TEA_CYCLES = 32;

void crypto_tea_encipher(u32 block[2], const u32 key[4]) {
    u32 y = block[0], z = block[1], sum = 0;
    for (u32 i = 0; i < TEA_CYCLES; ++i) {
        sum += TEA_DELTA;
        y += ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        z += ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
    }
    block[0] = y;
    block[1] = z;
}

void crypto_tea_decipher(u32 block[2], const u32 key[4]) {
    u32 y = block[0], z = block[1], sum = TEA_DELTA * TEA_CYCLES;
    for (u32 i = 0; i < TEA_CYCLES; ++i) {
        z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
        y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        sum -= TEA_DELTA;
    }
    block[0] = y;
    block[1] = z;
}
