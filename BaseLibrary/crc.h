// BaseLibrary/crc.h: the cyclic redundancy checks of the base library. They detect damage only;
// nothing in them is secret.
//
// Every "update" operation takes the previous CRC result and returns the new one, so a CRC runs
// on over several pieces: the CRC of A followed by B is the update over B started from the CRC
// of A. Empty input returns the previous value unchanged. The register inside is the complement
// of the result (for crc_crc32_msb_update: the result XOR mask).
//
//   operation            polynomial               order  start result  catalogue name
//   crc_crc9             0x059 (9 bits)           MSB    0x1FF         (P25 CRC-9)
//   crc_crc16_update     0x1021                   MSB    0xFFFF        CRC-16/GSM
//   crc_crc32_msb_update 0x04C11DB7               MSB    mask          CRC-32/CKSUM, no length
//   crc_crc32            0x04C11DB7 (0xEDB88320)  LSB    0             CRC-32/ISO-HDLC (zlib's)
//
// The word variants take the byte from bits 0 to 7 of each u16 word; their count is in words.
// Calls: any context; all operations are reentrant and read only constant tables.
#pragma once
#include "platform/types.h"

// CRC-9, x^9 + x^6 + x^4 + x^3 + 1, MSB first; 9-bit result. From 0x1FF (register 0) the nine
// characters "123456789" give 0x0E3; packet data passes 0x1FF.
u16 crc_crc9(const void *data, u32 len, u16 previous);
u16 crc_crc9_words(const u16 *words, u32 count, u16 previous);

// CRC-16, polynomial 0x1021, MSB first. From 0xFFFF (register 0) this is CRC-16/GSM.
u16 crc_crc16_update(const void *data, u32 len, u16 previous);
u16 crc_crc16_ccitt(const void *data, u32 len);  // from 0xFFFF; "123456789" gives 0xCE3C
u16 crc_crc16_words_update(const u16 *words, u32 count, u16 previous);
u16 crc_crc16_words(const u16 *words, u32 count);  // from 0xFFFF

// CRC-32, polynomial 0x04C11DB7, MSB first: register := previous XOR mask, result := register
// XOR mask. crc_crc32_msb is the update from 0xFFFFFFFF with mask 0xFFFFFFFF: CRC-32/CKSUM
// without the length ("123456789" gives 0x765E7680).
u32 crc_crc32_msb_update(const void *data, u32 len, u32 previous, u32 mask);
u32 crc_crc32_msb(const void *data, u32 len);

// The reflected CRC-32 of IEEE 802.3, continued from previous (0 to start), as zlib's crc32
// computes it: "123456789" from 0 gives 0xCBF43926.
u32 crc_crc32(const void *data, u32 len, u32 previous);
