// storage/factory_block.h: the factory identity block, written at manufacture in flash region 0
// and never written by this system. It holds the product text and a record with the serial
// number, the Bluetooth device address and the radio's build date; each field present is handed
// to the board identity (runtime/identity.h). A missing, short or damaged block leaves the later
// fields at their defaults.
//
// Layout (offsets from the start of region 0, numbers as 16-bit big-endian words):
//   header at A = 256, else at A = 4096: the 11 bytes FACTORY_BLOCK_MAGIC (A+11 not tested);
//   product text at A+10 (it begins with the header's last byte): up to 32 bytes, ending with a
//     zero byte inside them;
//   record at R = (A + 18 + text length) & ~3:
//     R+0  u16 record length in words, itself included (L = 2 x words - 2 bytes follow it)
//     R+12 u32 serial number, low 16-bit word first     (when L >= 14)
//     R+32 6 bytes Bluetooth device address             (when L >= 36)
//     R+38 8 characters build date                      (when L >= 44)
//
// Calls: factory_block_read once, from the DATABASE init hook after the block manager's mount.
#pragma once
#include "platform/types.h"

constexpr u32 FACTORY_BLOCK_OFFSET = 256;
constexpr u32 FACTORY_BLOCK_OFFSET_ALT = 4096;
constexpr u32 FACTORY_BLOCK_MAGIC_BYTES = 11;
constexpr u8 FACTORY_BLOCK_MAGIC[FACTORY_BLOCK_MAGIC_BYTES] = {
    0x2A, 0x2F, 0x69, 0x42, 0x62, 0x62, 0x45, 0x6C, 0x2F, 0x2A, 0x56};
constexpr u32 FACTORY_BLOCK_TEXT_OFFSET = 10;  // from A
constexpr u32 FACTORY_BLOCK_TEXT_BYTES = 32;

void factory_block_read(void);
