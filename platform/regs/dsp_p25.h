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
// {3, option, 0}: the home-site option of the trunked receiver (1 on the group grants of the
// standard form, 0 on the maker's forms, 1 when the home-site machine stops).
constexpr u16 DSP_CMD_HOME_OPTION = 164;
constexpr u16 DSP_HOME_OPTION_SELECTOR = 3;
constexpr u32 DSP_HOME_OPTION_BYTES = 6;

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

// ---------------------------------------------------------------------------------------------
// Two-slot TDMA traffic channels.
//
// The host configures the slot and the channel's identity, starts the DSP's TDMA processing and
// then gets every MAC PDU the DSP decodes as opcode 93, with the slot's activity as the slot
// reports below. While it transmits, it hands the DSP each MAC message to send with command 135.
//
//   host 137 {slot 0/1, channel word}            the slot and its source-record choice
//   host 133 {WACN << 12 | system id, colour}    the channel configuration (32-bit identity in two
//                                                words, then the 12-bit colour code)
//   host 136 {1}                                 TDMA processing on ({0} off)
//   DSP  93  {16 words}                          one MAC PDU, see below
//   DSP  87  {slot status 0-3}                   0 signal, 1 no signal, 2 slot busy, 3 slot free
//   host 134 {0 hold, 1 or 2 end, 0 release}     the transmit side's state
//   host 135 {slot, u16 length, 24 octets}       one MAC message to send (length <= 24)
//   host 131 {}                                  TDMA reset: processing off, slot records cleared
//   host 138 {pattern word}                      a test pattern in place of voice
//   host 165 {report mask}                       channel measurement reports on (0 off)
// The remaining slot reports carry the slot's measurements for the logger: 73 (16 bytes), 89 and
// 90 (two words), 91 (one word), 92 (a 32-bit count), 94 (a word and two 32-bit counts), 95 (one
// word, 5 when missing).
constexpr u16 DSP_CMD_TDMA_RESET = 131;
constexpr u16 DSP_CMD_TDMA_CONFIG = 133;
constexpr u16 DSP_CMD_TDMA_TX_STATE = 134;
constexpr u16 DSP_CMD_TDMA_MAC_SEND = 135;
constexpr u16 DSP_CMD_TDMA_RUN = 136;
constexpr u16 DSP_CMD_TDMA_SLOT = 137;
constexpr u16 DSP_CMD_TDMA_PATTERN = 138;
constexpr u16 DSP_CMD_TDMA_REPORTS = 165;
constexpr u16 DSP_OP_TDMA_MAC_PDU = 93;
constexpr u16 DSP_OP_TDMA_SLOT_STATUS = 87;
constexpr u16 DSP_OP_TDMA_CHANNEL_REPORT = 73;  // 16 bytes: eight counters for the logger

// Opcode 93's payload: sixteen big-endian words {slot, PDU kind, channel word, status, then
// twelve words of two octets each (octet 2i in the high byte of word i)}: 32 bytes on the link,
// widened by the host into its 40-byte record {u32 slot, u32 kind, u32 channel word, u32 status,
// 24 octets}.
constexpr u32 DSP_TDMA_MAC_PDU_WORDS = 16;
constexpr u32 DSP_TDMA_MAC_PDU_BYTES = 2 * DSP_TDMA_MAC_PDU_WORDS;
constexpr u32 DSP_TDMA_MAC_RECORD_BYTES = 40;
constexpr u32 DSP_TDMA_MAC_OCTETS = 24;
// PDU kinds: a FACCH PDU of 18 octets, a SACCH PDU of 21, the encryption sync, two logged kinds.
constexpr u16 DSP_TDMA_PDU_FACCH = 0;
constexpr u16 DSP_TDMA_PDU_SACCH = 1;
constexpr u16 DSP_TDMA_PDU_ESYNC = 2;
constexpr u32 DSP_TDMA_FACCH_OCTETS = 18;
constexpr u32 DSP_TDMA_SACCH_OCTETS = 21;
// Statuses: good, failed, logged with its flag and dropped.
constexpr u16 DSP_TDMA_PDU_GOOD = 0;
constexpr u16 DSP_TDMA_PDU_FAILED = 1;
constexpr u16 DSP_TDMA_PDU_FLAGGED = 2;
// The colour code the DSP descrambled a MAC_PTT or MAC_END_PTT with: the low 12 bits of the
// record's octets 22 and 23 (past the PDU's own octets, which the DSP pads with 0).
constexpr u32 DSP_TDMA_COLOUR_OCTET = 22;

// Command 135's record: u16 slot, then u16 length and 24 octets.
constexpr u32 DSP_TDMA_MAC_SEND_BYTES = 26;
