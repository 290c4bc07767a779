// services/vdata.h: short data messages carried inside a voice-channel transmission: the held
// report's send through call control's request path and the assembly of received blocks into the
// text-message service's received-message record.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"

struct FrameRecord;

// The request block of a forwarded report (call control's request path, 40 bytes).
constexpr u32 VDATA_FORWARD_BLOCK = 40;
constexpr u32 VDATA_FORWARD_REQUEST = 11;
constexpr u32 VDATA_FORWARD_REFS_AT = 8;     // u16, u16: the record's two reference words
constexpr u32 VDATA_FORWARD_LENGTH_AT = 16;  // u16: the length given
constexpr u32 VDATA_FORWARD_ONE_AT = 20;     // u8: 1

// A received block (words: the byte count, then the bytes two a word, big-endian: "s", the
// source byte (bits 5-7 priority, 0-4 type), the length byte, the continuation byte, the time
// count, the 8 header bytes and the payload; a continuation block's payload follows its
// continuation byte) assembled into record: a first block starts the record's text ("s", the
// payload length as two characters, the payload) with the header bytes as its address, a
// continuation block (type 5) adds to a record that waits for more. A record that is complete
// makes the held report ready. 1 when taken, 0 refused (the record is cleared when a block would
// overrun it). size_known: the block's size need not be checked against its byte count; kind 2
// blocks may be longer than 46 bytes.
constexpr u32 VDATA_BLOCK_BYTES_MAX = 46;
constexpr u32 VDATA_PAYLOAD_MAX = 128;
constexpr u32 VDATA_PAYLOAD_SHORT = 32;
constexpr u8 VDATA_TYPE_CONTINUATION = 5;
constexpr u8 VDATA_TYPE_LONG = 4;
constexpr u32 VDATA_BLOCK_KIND_LONG = 2;
u32 vdata_rx_assemble(u32 size_words, const u16 *words, FrameRecord *record, u32 size_known,
                      u32 block_kind);
// The reply class of the last received first block (type plus 32 times priority).
u8 vdata_reply_class(void);

// A received message's hand-over: with the data service's hold option (field 0x10920) and a
// first flag of 0, a message of any kind but 2 gives value to the held report sender and starts
// its hold (the application interface's hold setting). 1 when the hold started.
u32 vdata_rx_handover(u32 first, u16 value, u32 kind);

enum : s32 {
    VDATA_EV_RX_REFUSED = 7320,  // a received block refused (reason, byte count)
};

// Call control's notices that the framed path has an owner (0x0C14: on) or was released
// (0x0C13: off): on starts the held report sender, off stops it; both reload the message mode.
void vdata_enable(u32 on);

// Sends the held report: when the text-message service holds a received-message record, value
// goes into its first two bytes (big-endian) and the request is posted; 1 when posted. The
// answer ends the held report (its data request released, the serial interface told).
u32 vdata_forward_rx(u32 length, u16 value);
