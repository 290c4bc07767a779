// tests/serial/siscm_line_fuzz.cpp: the command module's line parser on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "serial/siscm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    u8 line[SISCM_RX_BYTES];
    const u32 n = static_cast<u32>(size < sizeof line ? size : sizeof line);
    std::memcpy(line, data, n);
    u8 code = 0;
    u8 byte_form = 0;
    u32 params = 0;
    if (siscm_parse_line(line, n, &code, &byte_form, &params) == 0 &&
        (code < 0x80 || params >= n || (byte_form == 0 && 1 + 2 * params > n))) {
        __builtin_trap();
    }
    return 0;
}
