// board/platform_table.h: this board's node code and the table of platforms known to the system.
//
// Node codes: the one-byte source and destination codes of UI and PERS messages. Platform type
// 1 to 5 maps to node code 8, 7, 9, 10, 11 (any other type to 12); this board is type 1, node 8.
// A node code maps to a slot: 7 -> 2, 8 -> 1, 9 -> 3, 10 -> 4, 11 -> 5, any other -> 6.
//
// The image label and the board marker, read from flash at start, are the start-up's
// (system/board_marker.h).
//
// Calls: the node-code queries from any context; board_platforms_init once at start;
// board_platform_report from any task (it posts to PERS).
#pragma once
#include "platform/types.h"

constexpr u32 BOARD_PLATFORM_ENTRIES = 5;
constexpr u8 BOARD_PLATFORM_EMPTY = 0xFF;      // type of an unused entry
constexpr u32 BOARD_PLATFORM_TEXT_BYTES = 32;  // product code and build name fields
constexpr u8 BOARD_NODE_OTHER = 12;            // node code of an unknown platform type
constexpr u8 BOARD_SLOT_OTHER = 6;             // slot of an unknown node code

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
