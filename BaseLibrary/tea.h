// BaseLibrary/tea.h: the Tiny Encryption Algorithm of Wheeler and Needham (32 cycles, delta
// 0x9E3779B9) on one 64-bit block: two u32 words, the key four u32 words, as numbers (the words'
// byte order is the caller's business). The keys are the callers'; the cipher keeps none.
//
// Calls: any context; reentrant.
#pragma once
#include "platform/types.h"

void crypto_tea_encipher(u32 block[2], const u32 key[4]);
void crypto_tea_decipher(u32 block[2], const u32 key[4]);
