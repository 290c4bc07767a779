// bluetooth/bt_patch.h: the controller families' firmware patch scripts, constant data
// generated at build time by scripts/gen_bt_patch (synthetic scripts with each family's
// framing; a product links the makers' scripts in their place).
//
//   BT_PATCH_FIRST:  100 HCI commands: u16 opcode (least significant byte first), u8 parameter
//                    length, parameters; 99 carry 0xFC4C and the last 0xFC4E.
//   BT_PATCH_SECOND: 48 H4 command records: 0x01, u16 opcode (LSB first), u8 length, parameters.
#pragma once
#include "platform/types.h"

constexpr u32 BT_PATCH_FIRST_BYTES = 17514;
constexpr u32 BT_PATCH_FIRST_COMMANDS = 100;
constexpr u32 BT_PATCH_SECOND_BYTES = 8931;
constexpr u32 BT_PATCH_SECOND_RECORDS = 48;
extern const u8 BT_PATCH_FIRST[BT_PATCH_FIRST_BYTES];
extern const u8 BT_PATCH_SECOND[BT_PATCH_SECOND_BYTES];
