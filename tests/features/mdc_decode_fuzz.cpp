// tests/features/mdc_decode_fuzz.cpp: any seven received words through the MDC-1200 decoder
// (de-interleave, Viterbi, CRC). A block it takes must code back to a block it takes as the same
// packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "features/signalling/mdc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 14) {
        return 0;
    }
    u16 words[7];
    for (u32 i = 0; i < 7; ++i) {
        words[i] = static_cast<u16>(data[2 * i] << 8 | data[2 * i + 1]);
    }
    MdcPacket p{};
    if (!feat_mdc_decode(words, &p)) {
        return 0;
    }
    u16 crc[3];
    u16 coded[7];
    feat_mdc_encode(p.opword, p.unit, crc, coded);
    MdcPacket again{};
    if (!feat_mdc_decode(coded, &again) || again.opword != p.opword || again.unit != p.unit) {
        std::abort();
    }
    return 0;
}
