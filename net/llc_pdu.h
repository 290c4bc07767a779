// net/llc_pdu.h: the P25 packet-data PDU as the logical link control lays it out and reads it:
// the 12-octet header, the unconfirmed (12-octet) and confirmed (18-octet) data blocks, the packet
// CRC, the extended-addressing and encryption headers at the start of the data, the response
// packet, the trunking control packet and the scan preamble; the builder that turns a job of the
// sending side (or of call control's response sender) into a filled transmit slot; and the field
// accessors and checks of the receiving side.
//
// Octets are numbered from 0, bit 7 the most significant; multi-octet fields are big-endian.
//   header CRC   CRC-16, polynomial 0x1021, MSB first, register 0, result inverted, octets 0-9
//   packet CRC   CRC-32, polynomial 0x04C11DB7, MSB first, register 0, result inverted, over the
//                data octets before it; it fills the last 4 octets of the last block
//   block CRC    CRC-9 (x^9 + x^6 + x^4 + x^3 + 1), register 0, result inverted, over the serial
//                number octet and the 16 data octets of a confirmed block
// Pad octets sit between the data and the packet CRC: 0 in data PDUs, 0xFF in a response.
//
// Calls: llc_pdu_build and the send sequence in the CP task only (they use the link control's
// transmit slots); the layout, accessors and checks from any context (pure functions).
#pragma once
#include <cstddef>

#include "platform/types.h"

// PDU kinds of the builder and the transmit slots.
enum : u32 {
    LLC_PDU_UNCONFIRMED = 1,
    LLC_PDU_CONFIRMED = 2,
    LLC_PDU_CONTROL_IO = 3,      // trunking control packet, I/O set
    LLC_PDU_CONTROL = 4,         // trunking control packet, I/O clear
    LLC_PDU_RESPONSE = 5,
    LLC_PDU_RETRANSMISSION = 6,  // built by the link control from a confirmed PDU
    LLC_PDU_PREAMBLE = 7,        // the scan preamble: a header without blocks
};

// Formats (header octet 0, bits 4-0).
enum : u8 {
    LLC_FORMAT_RESPONSE = 0x03,
    LLC_FORMAT_UNCONFIRMED = 0x15,
    LLC_FORMAT_CONFIRMED = 0x16,
    LLC_FORMAT_CONTROL = 0x17,
};

// Response codes (response header octet 1 AND 0xF8).
enum : u8 {
    LLC_RESP_ACK = 0x08,
    LLC_RESP_NACK_FORMAT = 0x40,
    LLC_RESP_NACK_CRC = 0x48,          // repetition requested
    LLC_RESP_NACK_MEMORY = 0x50,
    LLC_RESP_NACK_FSN = 0x58,
    LLC_RESP_NACK_UNDELIVERABLE = 0x60,
    LLC_RESP_NACK_NS = 0x68,           // repetition requested
    LLC_RESP_NACK_INVALID_USER = 0x70,
    LLC_RESP_SACK = 0x80,              // selective ACK: one flag bit per block
};

// SAPs the builder gives meaning to.
enum : u16 {
    LLC_SAP_ENCRYPTED = 1,
    LLC_SAP_SNDCP = 6,
    LLC_SAP_PREAMBLE = 15,
    LLC_SAP_LOCATION = 30,
    LLC_SAP_EXTENDED = 31,
    LLC_SAP_REGISTRATION = 32,
};
constexpr u8 LLC_MFID_REGISTRATION = 0x90;
constexpr u32 LLC_LLID_ALL = 0xFFFFFF;

constexpr u32 LLC_HEADER_OCTETS = 12;
constexpr u32 LLC_UNCONFIRMED_OCTETS = 12;
constexpr u32 LLC_CONFIRMED_OCTETS = 18;     // serial number and CRC-9, 16 data octets
constexpr u32 LLC_CONFIRMED_DATA = 16;
constexpr u32 LLC_BLOCK_BYTES = 19;          // a slot's block: status byte, then up to 18 octets
constexpr u32 LLC_ENCRYPTION_OCTETS = 13;    // MI 9, algorithm id, key id 2, SAP
constexpr u32 LLC_EXT_UNCONFIRMED_OCTETS = 12;
constexpr u32 LLC_EXT_CONFIRMED_OCTETS = 4;
constexpr u32 LLC_MI_OCTETS = 9;
constexpr u32 LLC_FSNF_UNFRAGMENTED = 8;
constexpr u32 LLC_BLOCKS_MAX = 127;          // the 7-bit blocks-to-follow field

// The builder's input.
struct LlcTxJob {
    u16 length;            // octets of user data
    const u16 *data;       // the octets, one per u16 word (low byte)
    u32 kind;              // LLC_PDU_*
    u16 fsnf;              // fragment sequence number field
    u16 sap;               // SAP of the user data
    u16 mfid;              // manufacturer id
    u8 encrypted;          // add the encryption header
    u16 algorithm_id;
    u16 key_id;
    u16 mi[LLC_MI_OCTETS]; // message indicator octets
    u8 extended;           // use extended addressing
    u32 extended_llid;
    u8 broadcast;          // send to LLC_LLID_ALL
    u8 alternate;          // alternate transmit path
    u16 repeat_count;      // further transmissions (preamble)
    u8 response_code;      // response: octet 1 as the receiving side prepared it (code | N(S))
};

// A transmit PDU slot (the link control's table of 10, net/llc.h).
enum : u16 {
    LLC_SLOT_NEW = 0,
    LLC_SLOT_BUILT = 1,
    LLC_SLOT_QUEUED = 2,
    LLC_SLOT_TRANSMITTED = 3,
    LLC_SLOT_FINISHED = 4,
    LLC_SLOT_ABORTED = 5,
};
struct LlcTxPdu {
    u16 state;
    u32 kind;
    u16 length;            // octets of data including the auxiliary headers
    u16 blocks;
    u8 header[LLC_HEADER_OCTETS];
    u8 *block_buffer;      // blocks x LLC_BLOCK_BYTES (checked heap; null without blocks)
    u16 fsnf;
    u16 sap;
    u16 mfid;
    u8 encrypted;
    u16 algorithm_id;
    u16 key_id;
    u16 mi[LLC_MI_OCTETS];
    u8 extended;
    u32 extended_llid;
    u8 alternate;
    u8 broadcast;
    u16 repeat_count;
    u8 first_octets[6];    // trunking control packets: the message octets in the header
};

// What the builder takes from the P25 channel state.
struct LlcPduContext {
    u32 own_llid;          // the radio's own unit id (24 bits)
    u8 default_mfid;
};

// Blocks and pad octets of a data PDU with length octets (auxiliary headers included).
u16 llc_pdu_blocks(u32 kind, u32 length);
u8 llc_pdu_pad(u32 kind, u32 length, u16 blocks);

// Lays the job out into pdu (header, blocks, fields); the block buffer is allocated here. Kind 6
// is recorded and gets no header. Confirmed PDUs draw their N(S) from the send sequence.
void llc_pdu_layout(const LlcTxJob *job, const LlcPduContext *context, LlcTxPdu *pdu);
// Frees the slot record and its block buffer.
void llc_pdu_free(LlcTxPdu *pdu);

// llc_pdu_build: takes the lowest free transmit slot, lays the job out with the channel state's
// own unit id and MFID, marks the slot built and posts LLC_MSG_SLOT_READY with its index to the
// CP task. 1 when built; 0 when no slot was free (recorded, the job dropped).
u32 llc_pdu_build(const LlcTxJob *job);

// The confirmed send sequence N(S): restarted by a Syn PDU (which also clears the receive side's
// sequence record through the hook below).
u8 llc_pdu_next_ns(void);
void llc_pdu_restart_sequence(void);
using LlcSeqResetFn = void (*)(void);
void llc_pdu_set_rx_sequence_reset(LlcSeqResetFn fn);

// The header CRC over octets 0-9, written into octets 10-11.
u16 llc_header_crc(const u8 *header10);
void llc_header_seal(u8 *header12);
// The packet CRC over count data octets.
u32 llc_packet_crc(const u8 *octets, u32 count);
// The CRC-9 of a confirmed block's serial number and 16 data octets.
u16 llc_block_crc(u8 serial, const u8 *data16);
// Writes serial number and CRC-9 into octets 0-1 of an 18-octet confirmed block.
void llc_block_seal(u8 *block18, u8 serial);

// ---- the receiving side's accessors ----------------------------------------------------------

// Format class: 1 unconfirmed (0x35), 2 confirmed (0x76), 3 response (0x23), 0 any other; octet
// 0's bit 5 is forced to 1 while the air-interface monitor is active.
u32 llc_hdr_format_class(const u8 *header, u8 monitor_active);
inline u8 llc_hdr_sap(const u8 *h) { return h[1] & 0x3F; }
inline u8 llc_hdr_mfid(const u8 *h) { return h[2]; }
inline u32 llc_hdr_llid(const u8 *h) { return u32{h[3]} << 16 | u32{h[4]} << 8 | h[5]; }
inline u8 llc_hdr_fmf(const u8 *h) { return h[6] >> 7; }
inline u8 llc_hdr_blocks(const u8 *h) { return h[6] & 0x7F; }
inline u8 llc_hdr_pad(const u8 *h) { return h[7] & 0x1F; }
inline u8 llc_hdr_syn(const u8 *h) { return h[8] >> 7; }
inline u8 llc_hdr_ns(const u8 *h) { return h[8] >> 4 & 7; }
inline u8 llc_hdr_fsnf(const u8 *h) { return h[8] & 0x0F; }
inline u8 llc_hdr_offset(const u8 *h) { return h[9] & 0x3F; }
inline u8 llc_hdr_response_ns(const u8 *h) { return h[1] & 7; }
inline u8 llc_hdr_response_code(const u8 *h) { return h[1] & 0xF8; }
// FSNF class: 0 unfragmented (8), 1 first (0), 2 middle (1-7), 3 last (9-15).
u32 llc_fsnf_class(u8 fsnf);
// Header CRC check of a received header.
bool llc_header_ok(const u8 *header12);
// MFID filter: 0 and MAKER_MFID pass; 0x90 only with SAP 32.
bool llc_mfid_passes(u8 mfid, u8 sap);
// CRC-9 check of an 18-octet confirmed block.
bool llc_block_ok(const u8 *block18);
// Packet CRC check over the data octets of a whole PDU (the CRC in the last 4).
bool llc_packet_ok(const u8 *octets, u32 count);

enum : s32 {
    LLC_EVLOG_RETRANSMISSION_KIND = 398,  // kind 6 given to the builder (kind, 0)
    LLC_EVLOG_NO_SLOT = 1451,             // no free transmit slot (kind, length)
    LLC_EVLOG_TOO_LONG = 1452,            // more blocks than the header can announce (length, 0)
};
