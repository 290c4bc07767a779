// keys/kmm_frame.h: the frame of a key-management message (KMM): the header of a received
// message read and screened, the header of a response or radio-initiated message written, and
// the record of the current exchange's header fields.
//
// A KMM on the wire (multi-byte fields big-endian):
//   0  u8   message id
//   1  u16  message length: the bytes after this field (format, RSIs, number, body, MAC)
//   3  u8   message format (KMM_RESPONSE_*, KMM_MN_*, KMM_MAC_* below)
//   4  u24  destination RSI
//   7  u24  source RSI
//   10 0/1/2/4 bytes: message number, sized by the format
//   then the body, then the MAC and its trailer as the format's MAC bits give them.
//
// Calls: the task that runs the key-management session (the PERS task); no lock.
#pragma once
#include "BaseLibrary/bytebuffer.h"
#include "platform/types.h"

// Format byte.
enum : u8 {
    KMM_RESPONSE_MASK = 0xC0,
    KMM_RESPONSE_NONE = 0x00,
    KMM_RESPONSE_DELAYED = 0x40,
    KMM_RESPONSE_IMMEDIATE = 0x80,
    KMM_RESPONSE_REFUSED = 0xC0,
    KMM_MN_MASK = 0x30,
    KMM_MN_NONE = 0x00,
    KMM_MN_8 = 0x10,
    KMM_MN_16 = 0x20,
    KMM_MN_32 = 0x30,
    KMM_MAC_MASK = 0x0C,
    KMM_MAC_NONE = 0x00,
    KMM_MAC_4 = 0x04,    // a bare 4-byte MAC
    KMM_MAC_AES = 0x08,  // MAC, then length, algorithm, key id and MAC format (5 bytes)
    KMM_MAC_DES = 0x0C,  // algorithm and key id (3 bytes), then a 4-byte MAC
};

constexpr u16 KMM_LENGTH_PLACEHOLDER = 0xDEAD;
constexpr u32 KMM_HEADER_FIXED_BYTES = 10;  // id, length, format, two RSIs
constexpr u32 KMM_RSI_BROADCAST = 0xFFFFFF;
constexpr u32 KMM_MAC_MAX_BYTES = 8;

// Event lines.
enum : s32 {
    KMM_FRAME_EVLOG_NULL = 5701,        // a null buffer (0, 0)
    KMM_FRAME_EVLOG_SHORT_READ = 5702,  // a field read short (offset, bytes wanted)
    KMM_FRAME_EVLOG_WRITE = 5703,       // a header field not written (message id, field offset)
};

// The header fields of the current exchange.
struct KmmHeaderRecord {
    u32 peer_rsi;         // source of the last accepted message, or set for a radio-initiated one
    u32 rx_destination_rsi;
    u8 rx_message_id;
    u32 rx_message_number;
    u8 rx_format;
    u16 rx_length;
    u8 tx_message_id;
    u8 tx_format;
};

// Reads and screens the header of a received message. buffer's read position is at the message
// id; on acceptance (1) it is left at the first body byte and the record holds the fields; on
// rejection (0) the record keeps the previous exchange's fields.
int kmm_parse_header(ByteBuffer *buffer);
// Appends the header of message_id to an empty buffer: id, the length placeholder, the format,
// the peer RSI as destination, the own unit RSI as source and the message number.
// answer_requested matters for message 12 only.
void kmm_write_header(ByteBuffer *buffer, u8 message_id, bool answer_requested);

// The record.
u8 kmm_rx_message_id(void);
u8 kmm_rx_response_kind(void);  // format & 0xC0
u8 kmm_rx_mn_bits(void);        // format & 0x30
u8 kmm_rx_mac_bits(void);       // format & 0x0C
u32 kmm_rx_message_number(void);
u32 kmm_rx_destination_rsi(void);
u16 kmm_rx_total_length(void);  // length field + 3
u8 kmm_tx_message_id(void);
u8 kmm_tx_response_kind(void);
u8 kmm_tx_mn_bits(void);
u8 kmm_tx_mac_bits(void);
u32 kmm_peer_rsi(void);
void kmm_set_peer_rsi(u32 rsi);

// The bytes a MAC field takes at the end of a message: 0, 4 (0x04), 7 (0x0C), or 5 + the MAC
// length for 0x08 (mac_length from the trailer).
u32 kmm_mac_field_bytes(u8 mac_bits, u8 mac_length);

// For tests: the record back to zero.
void kmm_frame_reset_for_tests(void);
