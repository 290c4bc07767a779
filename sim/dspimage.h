// sim/dspimage.h: the DSP program image the link downloads from flash region 8, made for the
// simulated board: a 256-byte header with the version text at bytes 10-40, the u32 big-endian
// byte length L of the words at byte 256, then the words (a fixed pseudo-random pattern: the DSP
// model runs no code, it only counts what it takes).
//
// Two variants: LARGE has more than the 255 words the DSP's FIFO holds, so the download sets the
// run line early; SMALL fits the FIFO whole.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"

namespace dspimage {

enum class Variant { LARGE, SMALL };

constexpr u32 REGION_BASE = 0x360000;    // flash region 8 on this board
constexpr u32 REGION_BYTES = 5 * 0x10000;
constexpr u32 LARGE_WORDS = 1500;
constexpr u32 SMALL_WORDS = 100;

// The region's bytes (header, length and words; the rest of the region is not included).
std::vector<u8> build(Variant variant);
// The version text written at bytes 10-40.
std::string version_text(Variant variant);
// Writes the image into a flash array (board byte order from address 0): region 8 is erased
// (0xFF) and the image written at its start.
void write(std::span<u8> flash, Variant variant);
// True when region 8 holds an image the link can download: a length word that is not erased,
// not 0, and fits the region behind the header (false for an erased or half-written region).
bool region_holds_image(std::span<const u8> flash);

}  // namespace dspimage
