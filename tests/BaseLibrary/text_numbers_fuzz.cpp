// tests/BaseLibrary/text_numbers_fuzz.cpp: the number parsers on outside fields. A parser
// accepts exactly the fields made only of its digits (and, signed, an optional sign, with the
// value inside 32 bits), and what it accepts has the value a plain reading gives.
#include <cstdint>
#include <cstring>
#include <string>

#include "BaseLibrary/text_strings.h"

static void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 64) {
        return 0;
    }
    const char *text = reinterpret_cast<const char *>(data);
    const u32 len = static_cast<u32>(size);
    bool all_dec = true, all_hex = true, all_oct = true;
    unsigned __int128 dec = 0, hex = 0, oct = 0;
    for (u32 i = 0; i < len; ++i) {
        const char c = text[i];
        all_dec = all_dec && c >= '0' && c <= '9';
        all_oct = all_oct && c >= '0' && c <= '7';
        const bool h = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        all_hex = all_hex && h;
        if (all_dec) {
            dec = dec * 10 + static_cast<u32>(c - '0');
            dec &= (static_cast<unsigned __int128>(1) << 100) - 1;
        }
        if (all_hex) {
            hex = hex << 4 | (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            hex &= 0xFFFFFFFF;
        }
        if (all_oct) {
            oct = oct * 8 + static_cast<u32>(c - '0');
            oct = oct > 0xFFFFFFFFFull ? 0xFFFFFFFFFull : oct;  // only "above 32 bits" matters
        }
    }
    u32 v = 0;
    check(str_parse_dec(&v, len, text) == (all_dec ? 1 : 0));
    if (all_dec) {
        u32 wrapped = 0;  // the value modulo 2^32, digit by digit
        for (u32 i = 0; i < len; ++i) {
            wrapped = wrapped * 10 + static_cast<u32>(text[i] - '0');
        }
        check(v == wrapped);
    }
    check(str_parse_hex(len, text, &v) == (all_hex ? 1 : 0));
    check(!all_hex || v == static_cast<u32>(hex));
    const bool oct_fits = all_oct && oct <= 0xFFFFFFFF;
    check(str_parse_oct(len, text, &v) == (oct_fits ? 1 : 0));
    check(!oct_fits || v == static_cast<u32>(oct));

    // Signed: an optional sign, then digits, the value in -2^31 .. 2^31 - 1.
    s32 sv = 0;
    const int ok = str_parse_dec_signed(&sv, len, text);
    u32 first = 0;
    bool negative = false;
    if (len > 0 && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        first = 1;
    }
    bool digits = true;
    __int128 magnitude = 0;
    for (u32 i = first; i < len; ++i) {
        digits = digits && text[i] >= '0' && text[i] <= '9';
        if (digits) {
            magnitude = magnitude * 10 + (text[i] - '0');
            magnitude = magnitude > (__int128{1} << 40) ? (__int128{1} << 40) : magnitude;
        }
    }
    const __int128 value = negative ? -magnitude : magnitude;
    const bool fits = digits && value >= INT32_MIN && value <= INT32_MAX;
    check(ok == (fits ? 1 : 0));
    check(!fits || sv == value);
    return 0;
}
