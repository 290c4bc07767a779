// tests/net/rquery_answer_fuzz.cpp: any SAP 49 answer body from the air (outside input) through
// the conversion into a terminal line: the input is the group, the kind and the data bytes (their
// count is the rest of the input, at most 255). The text never runs past the room it is given,
// is always terminated, and its length is what the conversion tells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/rquery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const u8 room = data[0];  // the room for the text, 1 to 256 bytes
    const u8 group = data[1];
    const u8 kind = data[2];
    const size_t n = size - 3 < 255 ? size - 3 : 255;
    u8 copy[255];
    std::memcpy(copy, data + 3, n);
    char out[257];
    std::memset(out, 0x5A, sizeof out);
    const u32 size_given = 1u + room;
    u32 length = 0;
    (void)rquery_answer_text(group, kind, static_cast<u8>(n), copy, out, size_given, &length);
    if (length >= size_given || out[length] != '\0' || std::strlen(out) != length ||
        out[size_given] != 0x5A) {
        std::abort();
    }
    return 0;
}
