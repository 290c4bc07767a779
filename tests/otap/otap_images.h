// tests/otap/otap_images.h: image-area contents the OTAP tests install: an image with the trailer
// the verify job reads ("*/iBbbEl", one segment whose seed makes its sum 0xFFFFFFFF), update files
// around a payload, and region 8 given a trailer of its own in front of the DSP program.
#pragma once
#include <cstring>

#include "otap/install/otap_update.h"
#include "otap/transfer/otap_file_header.h"
#include "platform/byteorder.h"
#include "storage/flash.h"
#include "tests/otap/otap_board.h"

namespace otaptest {

// An image whose trailer (at offset 0 of the area) names one segment of 64 words at 0x100 whose
// seed makes its sum 0xFFFFFFFF; base is the image's address (otap_area_address).
inline Bytes image_with_trailer(u32 base, u32 seed_salt, Bytes start = {}) {
    Bytes img = start.empty() ? Bytes(0x200, 0) : start;
    const char *text = "APP 1.0";
    std::memcpy(img.data(), "*/iBbbEl", 8);
    std::memset(img.data() + 8, 0, 0x100 - 8);
    std::memcpy(img.data() + 10, text, std::strlen(text) + 1);
    be32_put(&img[20], base + 24);  // the table at word 6
    u32 sum = 0;
    for (u32 w = 0; w < 64; ++w) {
        be32_put(&img[0x100 + 4 * w], w * 0x01010101u + seed_salt);
        sum += w * 0x01010101u + seed_salt;
    }
    be32_put(&img[24], 64);
    be32_put(&img[28], base + 0x100);
    be32_put(&img[32], 0xFFFFFFFF - sum);
    be32_put(&img[36], 0);
    return img;
}

// An update file (method 0, plain copy) of payload into the target area.
inline Bytes update_file(u32 sufi, u32 target, const Bytes &payload) {
    FileSpec f;
    f.sufi = sufi;
    f.format = OTAP_FILE_UPDATE;
    f.data = {0, OTAP_METHOD_PLAIN, static_cast<u8>(target), 0, 0, 0, 0};
    f.data.insert(f.data.end(), payload.begin(), payload.end());
    return build_file(f);
}

// Region 8 gets a trailer of its own in front of the DSP program (which starts at 256).
inline void prepare_region8(sim::Board &board) {
    const u32 r8 = kFlashRegionTable[FLASH_REGION_DSP].base;
    auto flash = board.flash().image();
    Bytes head(flash.begin() + r8, flash.begin() + r8 + 0x200);
    const Bytes with = image_with_trailer(flash_address(FLASH_REGION_DSP, 0, 0), 7, head);
    std::copy(with.begin(), with.begin() + 0x100, flash.begin() + r8);
    // The DSP program's words from 260 form the segment: keep them, fix the seed instead.
    u32 sum = 0;
    for (u32 w = 0; w < 64; ++w) {
        sum += be32_get(&flash[r8 + 0x100 + 4 * w]);
    }
    be32_put(&flash[r8 + 32], 0xFFFFFFFF - sum);
}

}  // namespace otaptest
