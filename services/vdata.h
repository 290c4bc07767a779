// services/vdata.h: short data messages carried inside a voice-channel transmission: framed
// messages with the sender's alias sent through call control's request path and their
// acknowledgement, the delivery client that the service-request manager starts, the held
// report's send, and the assembly of received blocks into the text-message service's
// received-message record.
//
// Calls: the PERS task only.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

struct CpOpOps;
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

// The sender's alias from an identification block (words: the byte count, at most 46, the
// characters two a word, big-endian, then the check word over the words before it; words the
// words given): its first 8 characters go to out, zero-terminated, and the alias hold restarts:
// 1200 ms later the text-message service's stored alias is emptied. The characters copied, 0 for
// a block refused (its count, its words or its check word) or an out of 8 bytes or less
// (recorded).
constexpr u32 VDATA_ALIAS_HOLD_MS = 1200;
u32 vdata_rx_alias(const u16 *words, u32 size_words, char *out, u32 size);
// For tests: the alias hold stopped.
void vdata_rx_alias_reset_for_tests(void);

enum : s32 {
    VDATA_EV_RX_REFUSED = 7320,  // a received block refused (reason, byte count)
    VDATA_EV_ALIAS_BUFFER = 7323,  // an alias buffer of 8 bytes or less (size)
};

// Call control's notices that the framed path has an owner (0x0C14: on) or was released
// (0x0C13: off): on starts the held report sender and makes the delivery client ready, off stops
// both; both reload the message mode.
void vdata_enable(u32 on);

// Sends the held report: when the text-message service holds a received-message record, value
// goes into its first two bytes (big-endian) and the request is posted; 1 when posted. The
// answer ends the held report (its data request released, the serial interface told).
u32 vdata_forward_rx(u32 length, u16 value);

// ---- Sending -------------------------------------------------------------------------------------
//
// A framed message on the air (big-endian, two bytes a word): "s", the class (type in bits 0-4,
// priority in bits 5-6), the total length 13 + n, 0, the time count in 20 ms units (1 for 0), the
// 8-byte alias (the sender's, or on system kind 6 the destination unit as 8 decimal digits), then
// n payload bytes. A payload of 33 bytes or more is sent only with the long type (4), 128 at most.
constexpr u32 VDATA_HEADER_BYTES = 13;
constexpr u32 VDATA_ALIAS_BYTES = 8;
constexpr u32 VDATA_FAIL = 0x40000;  // the result of a message refused before it went out
constexpr u32 VDATA_CLIENT_PAYLOAD_MAX = 300;

// The request block of a framed message (call control's request path, 40 bytes, host order; the
// message's words travel behind the request).
constexpr u32 VDATA_SEND_FLAGS_AT = 4;         // u32: 0x2000 + 2 x total length, in the top half
constexpr u32 VDATA_SEND_COUNT_AT = 12;        // u16: the count x 20 (ms)
constexpr u32 VDATA_SEND_REFERENCE_AT = 14;    // u16: the text-message service's reference
constexpr u32 VDATA_SEND_ONE_AT = 23;          // u8: 1
constexpr u32 VDATA_SEND_DESTINATION_AT = 24;  // u32
constexpr u32 VDATA_SEND_NO_ADDRESS_AT = 28;   // u8
constexpr u32 VDATA_SEND_ACK_AT = 29;          // u8
constexpr u32 VDATA_SEND_RAW_AT = 36;          // u8: 1 for the raw modes 1 and 2
constexpr u32 VDATA_REQUEST_CLIENT = 3;        // the request type of a delivery client's message
constexpr u32 VDATA_REQUEST_RAW = 8;           // of any other

// The send modes: 0 the delivery client, 1 and 2 raw, 3 a text record.
constexpr u32 VDATA_MODE_CLIENT = 0;
constexpr u32 VDATA_MODE_TEXT = 3;
// A text record's block also carries the two addressing values (u16 each, host order).
constexpr u32 VDATA_SEND_ADDRESS_A_AT = 30;
constexpr u32 VDATA_SEND_ADDRESS_B_AT = 32;

// The caller's table (any entry may be null).
struct MessageClientOps {
    void (*on_sent)(u32 value);
    void (*on_status)(u32 code);        // 3: the delivery client is busy
    void (*on_far_ack)(u32 flag);       // 1: an acknowledgement is awaited
    void (*on_result)(u32 code);        // the send's end
    void (*on_acknowledged)(u32 flag);  // 1 acknowledged, 0 not (time-out or refused)
};

// The framed path's options (database 1, record 9), read at the PERS task's start: the far
// side's acknowledgement default (0x10921) and the acknowledgement wait in seconds (0x10909; the
// own alias, 0x10904, is read when a message needs it). With database 1 closed the options stay
// off (recorded).
void vdata_load_options(void);

// data: the 8-byte alias, then the payload, when length is at least 8; else only the payload
// (then the own alias). 1 when the message was handed to call control.
u32 vdata_send_bytes(u32 count, u32 length, const u8 *data, u32 mode);
// text: the priority as one hex digit (0..2), the type as two, the 8-character alias, the payload.
u32 vdata_send_coded(u32 count, u32 length, const char *text, u32 mode);
// Keeps ops for the send's answers and sends in the coded or byte form; 0 at once while a send is
// in progress.
u32 vdata_send_with(u32 coded, u32 count, u32 length, const u8 *data, const MessageClientOps *ops);

// A delivery through the service-request manager: the payload is copied (at most 300 bytes) and
// sent in the byte form once the manager starts the request; the message type gives its kind
// (1 -> 7, 2 -> 5, 3 -> 8, 4 -> 9, 5 -> 6, else 4). 1 when the manager took it.
struct VdataDelivery {
    u16 channel;
    u32 time_ms;      // the message's time (count = time / 20)
    u16 length;
    const u8 *payload;
    u32 mode;
    u32 type;
};
u32 vdata_submit(const VdataDelivery &request, const MessageClientOps *ops);

// The message clients' text record (the packet-data message request), kept in memory only. It is
// sent by the delivery client as a framed message: the service code is its class byte (0x44: the
// text class of the long type), the destination text its alias, the text (encoding 2) its
// payload, at most 128 bytes; the options' sequence value is the block's reference word and the
// two addressing values follow the acknowledgement byte. The class (3) names the record's kind
// among the clients' requests and is not sent.
constexpr u32 VDATA_RECORD_TEXT_MAX = 160;
constexpr u8 VDATA_RECORD_CLASS = 3;
constexpr u8 VDATA_RECORD_SERVICE = 0x44;
struct VdataTextRecord {
    u32 length;  // octets in text
    u8 text[VDATA_RECORD_TEXT_MAX];
    char destination[VDATA_ALIAS_BYTES];  // 8 characters, no terminator
    u8 cls;
    u8 service;
    u8 is_group;  // a group asks no acknowledgement
    u16 address_a;
    u16 address_b;
};
struct VdataRecordOptions {
    u32 count;        // the time count in 20 ms units (0: 1)
    u32 acknowledge;  // 1: ask the far side to acknowledge (with its default, field 0x10921)
    u16 sequence;     // the received-message service's sequence value
};
// The text-record path: with the delivery client ready (state 1) and no send in progress, the
// record is copied and sent (on_sent with 1), and ops hears the send's answers as for a
// delivery; else on_result with 3 (not ready) and 0. A text above 128 bytes reports failure
// 0x40000 (on_result 6). 1 when sent.
u32 vdata_send_record(const VdataTextRecord &record, const MessageClientOps *ops,
                      const VdataRecordOptions &options);

// The acknowledgement a message that asks for one expects from the far side: a block of two
// words whose word 1 is (the message's class byte << 8) | its total length, and whose word 2 is
// the word check of words 0 and 1. The pending flag is set when such a message is sent (not on
// system kind 6) and cleared by every acknowledgement block and by the wait's end.
u16 vdata_ack_word(void);
void vdata_clear_ack_pending(void);
u32 vdata_ack_pending(void);

// Call control's request function (for tests; null: the operation registry's request).
using VdataRequestFn = u32 (*)(const CpOpOps *ops, const u8 *block, u32 type, u8 emergency,
                               const u8 *words, u16 bytes);
void vdata_set_request_function(VdataRequestFn fn);
// The delivery client's part of vdata_enable: ready (1) or off (0).
void vdata_send_enable(u32 on);
// The text-message service heard the far side's acknowledgement.
void vdata_ack_received(void);
// PERS 0x1411: the acknowledgement wait is over.
constexpr MessageId VDATA_MSG_ACK_TIMEOUT = 0x1411;
void vdata_ack_expired(void);

// Queries.
u32 vdata_sending(void);
u32 vdata_ack_expected(void);
u32 vdata_is_ready(void);  // the delivery client is ready (state 1)
u32 vdata_ack_waiting(void);
u32 vdata_last_length(void);
// For tests: the send state and the delivery client back to their start.
void vdata_send_reset_for_tests(void);

enum : s32 {
    VDATA_EV_OPTIONS = 7321,   // the options read with database 1 closed
    VDATA_EV_PRIORITY = 7322,  // a coded message's priority digit that does not parse
};
