// runtime/identity.h: board identity and the firmware's build name, held in RAM for the whole
// run. The factory block reader sets the product code, serial number, build date and Bluetooth
// address at start; the image label gives the build name. Until then each value keeps its
// default:
//
//   product code   "VRXL4"        serial number  0
//   build date     empty          Bluetooth      00:00:00:00:00:00
//   base name      "H"            build name     "HUnknown"      version part  "Unknown"
//
// The base name's default is the first letter of the part-number code that heads the event
// log's version text ("HXR4F_A00_" and the version part).
//
// Calls: the setters once at start (start routine, DATABASE init hook); the getters from any
// context. Returned texts are the module's own, terminated, valid for the whole run.
#pragma once
#include "platform/types.h"

constexpr u32 BOARD_PRODUCT_CODE_BYTES = 32;  // up to 31 characters and the terminator
constexpr u32 BOARD_BUILD_DATE_BYTES = 9;     // up to 8 characters and the terminator
constexpr u32 BOARD_BT_ADDRESS_BYTES = 6;
constexpr u32 SYS_BUILD_NAME_BYTES = 32;      // base name and build name fields

const char *board_product_code(void);
u32 board_serial_number(void);
// Copies the build date with its terminator into buffer (BOARD_BUILD_DATE_BYTES); 0 when no
// date is set (buffer then holds the empty text), else non-zero.
int board_build_date(char *buffer);
void board_bt_address(u8 *buffer);  // BOARD_BT_ADDRESS_BYTES

void board_set_product_code(const char *text);  // cut to 31 characters
void board_set_serial_number(u32 serial);
void board_set_build_date(const char *text);    // cut to 8 characters
void board_set_bt_address(const u8 *bytes);     // BOARD_BT_ADDRESS_BYTES

// The build name is base, "_" and version, cut to 31 characters; the version part is what
// follows the "_" (empty when the base fills the field).
const char *sys_get_build_name(void);
const char *sys_get_build_version(void);
const char *sys_get_build_base(void);
// Once at start, with the two parts of the image label.
void sys_set_build_name(const char *base, const char *version);
