// sim/dspimage.cpp
#include "sim/dspimage.h"

#include <algorithm>
#include <stdexcept>

#include "platform/byteorder.h"
#include "platform/regs/dsp_hostport.h"

namespace dspimage {

std::string version_text(Variant variant) {
    return variant == Variant::LARGE ? "DSP sim image 2.1 large" : "DSP sim image 2.1 small";
}

std::vector<u8> build(Variant variant) {
    const u32 words = variant == Variant::LARGE ? LARGE_WORDS : SMALL_WORDS;
    std::vector<u8> out(DSP_IMAGE_WORDS_OFFSET + 4 * words, 0);
    const std::string text = version_text(variant);
    std::copy_n(text.begin(), std::min<size_t>(text.size(), DSP_IMAGE_VERSION_BYTES),
                out.begin() + DSP_IMAGE_VERSION_OFFSET);
    be32_put(&out[DSP_IMAGE_LENGTH_OFFSET], 4 * words);
    u32 x = 0x2545F491u;
    for (u32 i = 0; i < words; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        be32_put(&out[DSP_IMAGE_WORDS_OFFSET + 4 * i], x);
    }
    return out;
}

void write(std::span<u8> flash, Variant variant) {
    if (flash.size() < REGION_BASE + REGION_BYTES) {
        throw std::runtime_error("dspimage: the flash array is too small for region 8");
    }
    const std::vector<u8> image = build(variant);
    std::fill_n(flash.begin() + REGION_BASE, REGION_BYTES, u8{0xFF});
    std::copy(image.begin(), image.end(), flash.begin() + REGION_BASE);
}

bool region_holds_image(std::span<const u8> flash) {
    if (flash.size() < REGION_BASE + REGION_BYTES) {
        return false;
    }
    const u32 length = be32_get(&flash[REGION_BASE + DSP_IMAGE_LENGTH_OFFSET]);
    return length != 0 && length <= REGION_BYTES - DSP_IMAGE_WORDS_OFFSET;
}

}  // namespace dspimage
