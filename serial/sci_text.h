// The command interface's digits: hex and decimal fields of frames and parameters.
#pragma once
#include "platform/types.h"

// A hex digit's value (either case); 16 for any other character.
inline u32 sci_hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<u32>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<u32>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<u32>(c - 'a' + 10);
    }
    return 16;
}

// Two hex digits; false when either is not one.
inline bool sci_hex2(const char *at, u32 *out) {
    const u32 hi = sci_hex_digit(at[0]);
    const u32 lo = sci_hex_digit(at[1]);
    if (hi > 15 || lo > 15) {
        return false;
    }
    *out = hi << 4 | lo;
    return true;
}

// The low byte of value as two upper-case hex digits.
inline void sci_put_hex2(char *at, u32 value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    at[0] = kHex[(value >> 4) & 15];
    at[1] = kHex[value & 15];
}

// Exactly length decimal digits (1 to 9); false for any other character or length.
inline bool sci_dec(const char *text, u32 length, u32 *out) {
    if (length == 0 || length > 9) {
        return false;
    }
    u32 v = 0;
    for (u32 i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + static_cast<u32>(text[i] - '0');
    }
    *out = v;
    return true;
}
