// board/platform_table.h: this board's node code, the table of platforms known to the system,
// and the two markers read from flash at start: the image label in SPI flash, which names the
// firmware build, and the board marker in flash region 1.
//
// Node codes: the one-byte source and destination codes of UI and PERS messages. Platform type
// 1 to 5 maps to node code 8, 7, 9, 10, 11 (any other type to 12); this board is type 1, node 8.
// A node code maps to a slot: 7 -> 2, 8 -> 1, 9 -> 3, 10 -> 4, 11 -> 5, any other -> 6.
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
//   board record  20 bytes: two bytes that describe the board, then a NUL-terminated text
//   groups        a count byte (1 to 15), then that many NUL-terminated texts of up to 20
//                 bytes each; as many groups as there are
//   final tag     the byte 0x10, then a 20-byte record (u32 key, 16-byte value), then a flag
//                 byte that must be 1; the key and value go to the audio services' table of
//                 keyed values (kind 1)
// No signature or no 'T' text means no marker; an item that would pass the area end ends the
// walk quietly. A text without its NUL, a byte in place of a count that is neither 1..15 nor the
// tag, a flag other than 1 or a refused hand-over is fatal (0, 0).
//
// Calls: the node-code queries from any context; board_marker_read_label once from the start
// routine (after spiflash_init); board_marker_check once from the DATABASE init hook;
// board_platforms_init once at start; board_platform_report from any task (it posts to PERS).
#pragma once
#include "platform/types.h"

constexpr u32 BOARD_PLATFORM_ENTRIES = 5;
constexpr u8 BOARD_PLATFORM_EMPTY = 0xFF;      // type of an unused entry
constexpr u32 BOARD_PLATFORM_TEXT_BYTES = 32;  // product code and build name fields
constexpr u8 BOARD_NODE_OTHER = 12;            // node code of an unknown platform type
constexpr u8 BOARD_SLOT_OTHER = 6;             // slot of an unknown node code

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

// Platform reports handed to the PERS task.
constexpr u32 BOARD_PLATFORM_REPORT_BYTES = 88;
constexpr u32 BOARD_REPORT_NODE_OFFSET = 10;  // u8 node code
constexpr u32 BOARD_REPORT_KIND_OFFSET = 12;  // u32, host byte order (a task message)
constexpr u32 BOARD_REPORT_TEXT_OFFSET = 18;
enum : u32 {
    BOARD_REPORT_PRODUCT_CODE = 0,
    BOARD_REPORT_BUILD_NAME = 3,
};

// One entry of the platform table.
struct PlatformRecord {
    u8 type;                                  // BOARD_PLATFORM_EMPTY when unused
    char product[BOARD_PLATFORM_TEXT_BYTES];  // product code
    char hostname[BOARD_PLATFORM_TEXT_BYTES]; // firmware build name
};

u8 board_local_platform(void);              // this board's node code
int board_is_local_platform(u8 code);       // 1 when code is this board's node code
u8 board_local_sub_id(void);                // 0: the sub-address beside the node code
// Writes this board as both source and destination of a message: {node code, sub-address} twice
// at to[0..3] (bytes 8 to 11 of a message).
void board_put_local_addresses(u8 *to);
u8 board_platform_code(u8 type);            // node code of a platform type
u8 board_platform_slot(u8 code);            // slot of a node code
u8 board_unit_index(void);                  // 0: this unit's index among several units

// Entry 0 := this board (its type, product code and build name); entries 1 to 4 empty.
void board_platforms_init(void);
int board_platforms_ready(void);
// The product code or build name of the first entry of that type; null when there is none or
// the table is not filled yet. The text is the table's own, valid for the whole run.
const char *board_platform_product(u8 type);
const char *board_platform_hostname(u8 type);
// Copies a BOARD_PLATFORM_REPORT_BYTES report (borrowed) into a deferred call to the PERS task,
// which runs board_platform_update on the copy.
void board_platform_report(const u8 *record);
// In the PERS task: the entry (1 to 4) whose type is the slot of the report's node code gets the
// report's text when that field is still empty.
void board_platform_update(void *report);

void board_marker_read_label(void);
void board_marker_check(void);
