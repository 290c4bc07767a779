// system/board_marker.h: the two markers the start-up reads from flash: the image label in SPI
// flash, which names the firmware build, and the board marker in flash region 1, whose final
// record configures the audio services.
//
// Image label (BOARD_LABEL_BYTES in SPI flash at BOARD_LABEL_ADDRESS, or BOARD_LABEL_ADDRESS_B
// when bit 15 of the board control register 0x80000198 selects the second image bank):
//   0..9    signature: the words 0x2A2F6942, 0x6262456C and the half-word 0x2F2A
//   10..43  the build's base name, NUL-terminated within these bytes; its first 9 characters
//           are used
//   20..23  u32 version, big-endian: major, minor, patch and build, one byte each, which make
//           the version text "major.minor.patch.build" ("%u.%02u.%02u.%04u")
// A label that lies beyond the end of the SPI flash (a small device, or one without SFDP used
// as 2 MB) is not read, and the build name keeps its default.
//
// Board marker (flash region 1 from offset 0; every item starts on a 4-byte boundary, words
// big-endian):
//   signature     12 bytes: 0x2A2F6942, 0x6262456C, 0x2F2A5343
//   text          at most 20 bytes, NUL-terminated, beginning with 'T'
//   area end      u32 device address of the last byte of the marker area (inside region 1)
//   board record  20 bytes: two bytes that describe the board (handed to the board layer,
//                 board_map_marker), then a NUL-terminated text
//   groups        a count byte (1 to 15), then that many NUL-terminated texts of up to 20
//                 bytes each; as many groups as there are
//   final tag     the byte 0x10, then a 20-byte record (u32 key, 16-byte value), then a flag
//                 byte that must be 1; the key and value go to the audio services' table of
//                 keyed values (kind 1)
// No signature or no 'T' text means no marker; an item that would pass the area end ends the
// walk quietly. A text without its NUL, a byte in place of a count that is neither 1..15 nor the
// tag, a flag other than 1 or a refused hand-over is fatal (0, 0).
//
// Calls: board_marker_read_label once from the start routine (after spiflash_init);
// board_marker_check once from the DATABASE init hook (after the audio services' keyed values
// are cleared).
#pragma once
#include "platform/types.h"

constexpr u32 BOARD_CONTROL_REG = 0x80000198;
constexpr u32 BOARD_CONTROL_IMAGE_BANK_B = 1u << 15;
constexpr u32 BOARD_LABEL_ADDRESS = 0x580000;
constexpr u32 BOARD_LABEL_ADDRESS_B = 0xAC0000;
constexpr u32 BOARD_LABEL_BYTES = 44;
constexpr u32 BOARD_LABEL_NAME_OFFSET = 10;
constexpr u32 BOARD_LABEL_NAME_CHARS = 9;       // characters of the name that are used
constexpr u32 BOARD_LABEL_VERSION_OFFSET = 20;

constexpr u32 BOARD_MARKER_TEXT_MAX = 20;       // bytes of one text, its NUL included
constexpr u32 BOARD_MARKER_RECORD_BYTES = 20;
constexpr u8 BOARD_MARKER_FINAL_TAG = 0x10;
constexpr u32 BOARD_MARKER_VALUE_BYTES = 16;
constexpr u32 BOARD_MARKER_KEYED_KIND = 1;

void board_marker_read_label(void);
// The label would lie beyond the flash: no label is read (label address, flash size).
constexpr s32 BOARD_MARKER_EVLOG_LABEL_BEYOND_FLASH = 118;
void board_marker_check(void);
