// tests/BaseLibrary/rle_fuzz.cpp: the run-length decoder on any block, and the encoder on any data.
// Properties: the decoder stays inside its capacity and the block; what it produced encodes into
// a block that decodes back to the same bytes; any data survives encode and decode.
#include <cstring>
#include <vector>

#include "BaseLibrary/rle.h"

static void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

static std::vector<u8> round_trip(const u8 *data, u32 len) {
    std::vector<u8> block(len + len / 256 + 1);
    const u32 n = rle_encode(data, block.data(), len);
    check(n <= block.size());
    std::vector<u8> out(len + 1, 0xEE);
    u32 size = len;
    check(rle_decode(block.data(), out.data(), n, &size) == n);
    check(size == len && out[len] == 0xEE);
    out.resize(size);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 8192) {
        return 0;
    }
    // The first two bytes choose the decoder's capacity (at most 64 KiB).
    const u32 capacity = u32{data[0]} << 8 | data[1];
    const u8 *block = data + 2;
    const u32 len = static_cast<u32>(size - 2);
    std::vector<u8> out(capacity + 1, 0xEE);
    u32 produced = capacity;
    const u32 consumed = rle_decode(block, out.data(), len, &produced);
    check(consumed <= len && produced <= capacity && out[capacity] == 0xEE);
    check(round_trip(out.data(), produced) == std::vector<u8>(out.begin(), out.begin() + produced));
    check(round_trip(block, len) == std::vector<u8>(block, block + len));
    return 0;
}
