// platform/regs/dsp_p25.h: the P25 air interface as the host and the DSP share it: the commands
// that receive and send data units, the opcodes that answer them and report the receiver's
// activity, the records they carry and the order in which a transmission runs. The DSP receive
// and transmit interface (callctl/dsp_rxtx.h), conventional mode control (callctl/cp_conv.h), the
// transmit engine (callctl/cp_tx.h), the DSP's model (platform/hw/dsp/dsp_model.h) and the air
// simulator (sim/air) all build and read these records from here.
//
// All fields are big-endian u16 words (platform/byteorder.h).
//
// Blocks:
// - A received block (opcode 24) carries nine words of two octets each: octet 2i in the high
//   byte of word i, octet 2i+1 in its low byte (18 octets).
// - A transmitted block (command 100) carries eighteen words of one octet each, in the low byte;
//   the high byte is 0. The unit's length follows from its DUID (DSP_P25_TX_OCTETS_*); the words
//   past it are 0.
//
// A transmission, as the DSP runs it:
//   host 123 {simplex}            the DSP's talk-around choice for the transmission
//   host 99 {restart 0, DUID}     first start of a transmission
//   DSP  26                       the transmitter is being prepared (the host prepares the RF)
//   DSP  27                       the DSP's transmit path is ready
//   DSP  28 {1, result}           start confirmed
//   host 111 {1} -> 8 bytes       the message indicator for the header
//   host 100 {1, DUID, octets}    one unit; DSP 29 {1, result} once it went out on the air
//   host 99 {restart 1, DUID}     each further unit is started again with its own DUID ...
//   DSP  28, host 100, DSP 29     ... and sent (every 180 ms for voice)
//   host 99 {restart 1, DUID 3}   the terminator: the DSP sends it without a block
//   DSP  30                       the transmission ended (also after a cancel, command 101)
//   DSP  22                       the receive path is back
// So: 26 -> 27 -> 28 -> 29 per unit -> 30 -> 22.
//
// Receiving: 96 asks for the next data unit, 23 answers its NID; 97 asks for each block, 24
// answers it; 98 cancels, 25 reports the end. The activity opcodes come unasked: 47 at a
// preamble, 43 at valid frame sync, 46 when sync is lost.
#pragma once
#include "platform/types.h"

// Commands (host to DSP).
constexpr u16 DSP_CMD_RX_START = 96;    // {handle, start value, u8 flag, u8 0}
constexpr u16 DSP_CMD_RX_BLOCK = 97;    // {1, block class, discard flag, last}
constexpr u16 DSP_CMD_RX_CANCEL = 98;   // {handle}
constexpr u16 DSP_CMD_TX_START = 99;    // {1, NAC, DUID, access, restart, timing, timing}
constexpr u16 DSP_CMD_TX_BLOCK = 100;   // {1, DUID, 18 words of one octet}
constexpr u16 DSP_CMD_TX_CANCEL = 101;  // {1}
constexpr u16 DSP_CMD_MI = 111;         // in {1: a new one for a transmission}, out 4 words
constexpr u16 DSP_CMD_TX_SIMPLEX = 123; // {1: simplex channel or receive NAC, else 0}

// Opcodes (DSP to host).
constexpr u16 DSP_OP_RX_RESTORED = 22;  // {0}
constexpr u16 DSP_OP_RX_START_CNF = 23; // {handle, result, NAC, DUID}
constexpr u16 DSP_OP_RX_BLOCK_CNF = 24; // {result, 9 words of two octets}
constexpr u16 DSP_OP_RX_END = 25;       // {reason}
constexpr u16 DSP_OP_TX_PREPARE = 26;   // {0}
constexpr u16 DSP_OP_TX_READY = 27;     // {0}
constexpr u16 DSP_OP_TX_START_CNF = 28; // {1, result}
constexpr u16 DSP_OP_TX_BLOCK_CNF = 29; // {1, result}
constexpr u16 DSP_OP_TX_END = 30;       // {0}
constexpr u16 DSP_OP_ACT_SYNC = 43;     // {0}: DSP activity 2
constexpr u16 DSP_OP_ACT_LOST = 46;     // {0}: DSP activity 3
constexpr u16 DSP_OP_ACT_PREAMBLE = 47; // {0}: DSP activity 1

// Results of 23, 24, 28, 29.
constexpr u16 DSP_P25_OK = 0;
constexpr u16 DSP_P25_BUSY = 3;         // recorded, no state change
constexpr u16 DSP_P25_REFUSED = 5;
constexpr u16 DSP_P25_DEFERRED = 11;    // 28: the start waits (the host may stop after the unit)
constexpr u16 DSP_P25_BLOCK_FIXED = 12; // 24: the block came with corrected errors
constexpr u16 DSP_P25_BLOCK_BAD = 13;   // 24: the block's check failed
constexpr u16 DSP_P25_NO_BLOCK = 14;    // 24: no such block in the unit

// Data unit identifiers.
constexpr u16 DSP_DUID_HDU = 0;
constexpr u16 DSP_DUID_TDU = 3;
constexpr u16 DSP_DUID_LDU1 = 5;
constexpr u16 DSP_DUID_TSDU = 7;
constexpr u16 DSP_DUID_LDU2 = 10;
constexpr u16 DSP_DUID_PDU = 12;
constexpr u16 DSP_DUID_TDULC = 15;

// Octets of a transmitted unit, by DUID (a PDU's data block is 12 or 18 octets; the header 12).
constexpr u32 DSP_P25_TX_OCTETS_HDU = 15;
constexpr u32 DSP_P25_TX_OCTETS_LDU1 = 11;  // link control 9, low-speed data 2
constexpr u32 DSP_P25_TX_OCTETS_LDU2 = 14;  // encryption sync 12, low-speed data 2
constexpr u32 DSP_P25_TX_OCTETS_TSBK = 12;
constexpr u32 DSP_P25_TX_OCTETS_MAX = 18;
constexpr u32 DSP_P25_RX_WORDS = 9;         // words of a received block

// The records' sizes in bytes.
constexpr u32 DSP_P25_RX_START_BYTES = 6;
constexpr u32 DSP_P25_RX_BLOCK_REQ_BYTES = 8;
constexpr u32 DSP_P25_TX_START_BYTES = 14;
constexpr u32 DSP_P25_TX_BLOCK_BYTES = 40;
constexpr u32 DSP_P25_RX_BLOCK_CNF_BYTES = 20;

// Field offsets of command 99's record.
constexpr u32 DSP_P25_TXS_NAC = 2;
constexpr u32 DSP_P25_TXS_DUID = 4;
constexpr u32 DSP_P25_TXS_ACCESS = 6;
constexpr u32 DSP_P25_TXS_RESTART = 8;
// Field offsets of command 100's record: the DUID, then the octet words.
constexpr u32 DSP_P25_TXB_DUID = 2;
constexpr u32 DSP_P25_TXB_WORDS = 4;

// How long the DSP's model takes for each step of a transmission (the air times of the units
// follow the air interface: HDU 82.5 ms, LDU 180 ms, TDU 15 ms, TSDU 33 ms).
constexpr u64 DSP_P25_PREPARE_NS = 10'000'000;   // 26 -> 27
constexpr u64 DSP_P25_RESTORE_NS = 30'000'000;   // 30 -> 22
