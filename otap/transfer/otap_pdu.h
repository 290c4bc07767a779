// otap/transfer/otap_pdu.h: the PDUs of over-the-air programming, one per UDP datagram, and the
// buffer under them.
//
// Addressed PDUs (bit 7 of byte 0 set) carry commands and responses between the programming
// server (entity address 0) and one radio: a 6-byte header {byte 0: 1, 0, 0, type (5 bits);
// byte 1: 0, check kind (2 bits), reply window exponent e (4 bits), R; byte 2: 0, 0, Ns (6 bits);
// bytes 3-5: the 24-bit target}, the body, and with check kind 1 a CRC-16/GSM trailer over every
// byte before it, high byte first. Broadcast PDUs (bit 7 clear) carry file blocks (data) and the
// block transfer's HoleList, Done and Abort (control). All fields are big-endian.
//
// Received datagrams are outside input: the parsers check the lengths, the reserved bits and the
// CRC before anything is read, and refuse silently (none). Getters and setters never touch a byte
// outside the PDU: a getter reads a byte beyond the length as 0, a setter that would write beyond
// the capacity records an event and writes nothing.
//
// Ownership: a PDU owns its OtapBuffer; freeing the PDU frees the buffer. The parsers work on a
// copy of the datagram, which stays the caller's.
// Calls: the FS_CLIENT task (the sequence counter and the live-buffer count are not guarded).
#pragma once
#include "platform/types.h"

struct OtapHoleRange;  // otap/transfer/otap_holemap.h
struct OtapAddress;    // the UDP address of a peer (otap/transfer/otap_bearer.h)

// The datagram buffer: bytes[0, len) are the PDU; capacity bytes are allocated, all readable.
struct OtapBuffer {
    u8 *data;
    u16 len;
    u16 capacity;
};

struct OtapPdu {
    OtapBuffer *buf;
};
struct OtapBroadcastPdu {
    OtapBuffer *buf;
};

// Addressed PDU types; 0 is never valid on the air.
enum : u32 {
    OTAP_INVALID_DATAGRAM = 0,
    OTAP_REGISTER_COMMAND = 1,
    OTAP_REGISTER_RESPONSE = 2,
    OTAP_ACTIVATE_COMMAND = 3,
    OTAP_GET_FILE_COMMAND = 4,
    OTAP_PUT_FILE_COMMAND = 5,
    OTAP_GET_DATA_COMMAND = 6,
    OTAP_SET_GROUP_MEMBERSHIP_COMMAND = 7,
    OTAP_QUERY_DEVICES_COMMAND = 8,
    OTAP_QUERY_DEVICES_RESPONSE = 9,
    OTAP_ROLLBACK_COMMAND = 10,
    OTAP_QUERY_STATUS_COMMAND = 11,
    OTAP_QUERY_STATUS_RESPONSE = 12,
    OTAP_ACTIVATE_RESPONSE = 13,
    OTAP_ROLLBACK_RESPONSE = 14,
    OTAP_GET_DISC_FILE_DATA = 15,
    OTAP_DISC_FILE_DATA_RESP = 16,
    OTAP_DISC_FILE_ERROR_RESP = 17,
    OTAP_PDU_TYPE_LAST = 17,
};

// Check kinds of byte 1 bits 5-6.
enum : u32 {
    OTAP_CHECK_NONE = 0,
    OTAP_CHECK_CRC16 = 1,
};

// Broadcast control types (byte 0 bits 0-3 of a control PDU).
enum : u32 {
    OTAP_CTRL_HOLE_LIST = 1,
    OTAP_CTRL_DONE = 2,
    OTAP_CTRL_ABORT = 3,
};

constexpr u32 OTAP_PDU_HEADER_BYTES = 6;
constexpr u32 OTAP_BPDU_DATA_HEADER_BYTES = 7;  // block number (20 bits) and SUFI
constexpr u32 OTAP_BPDU_CONTROL_HEADER_BYTES = 5;  // control type and SUFI
constexpr u32 OTAP_HOLE_ENTRY_BYTES = 5;
constexpr u32 OTAP_BLOCK_NUMBER_MAX = 0xFFFFF;  // block numbers and counts are 20 bits
constexpr u32 OTAP_BLOCK_SIZE_MAX = 2047;       // block sizes are 11 bits
constexpr u32 OTAP_REPLY_WINDOW_EXP_MAX = 15;

// Called when the bearer has handed a queued datagram over (1) or failed to (0).
using OtapSendDone = void (*)(u32 sent);

// Event lines (aux1, aux2).
enum : s32 {
    OTAP_PDU_EVLOG_SET_LEN_ZERO = 1011,    // a buffer's length set to 0 (0, 0)
    OTAP_PDU_EVLOG_EMPTY = 1012,           // addressed-bit or send asked of an empty buffer
    OTAP_PDU_EVLOG_TOO_BIG = 1013,         // a datagram-bound PDU above the datagram size (len, max)
    OTAP_PDU_EVLOG_CHECK_KIND = 1014,      // an invalid check kind (kind, 0)
    OTAP_PDU_EVLOG_BLOCK_SIZE = 1015,      // a PUT_FILE block size above 2,047 (size, 0)
    OTAP_PDU_EVLOG_BPDU_MISUSE = 1016,     // a broadcast getter's precondition failed (byte 0, len)
    OTAP_PDU_EVLOG_OUT_OF_RANGE = 1017,    // a setter beyond the capacity (offset, capacity)
    OTAP_PDU_EVLOG_NO_CONTROL = 1018,      // a control PDU could not be built (0, 0)
};

// ---- Buffers --------------------------------------------------------------------------------

// A zeroed buffer of n bytes (length = capacity = n); none when n is 0 or above
// otap_max_datagram().
OtapBuffer *otap_buf_new(u32 n);
OtapBuffer *otap_buf_copy(const OtapBuffer *buffer);
OtapBuffer *otap_buf_from(const void *bytes, u32 n);
void otap_buf_free(OtapBuffer *buffer);  // null is ignored
u16 otap_buf_len(const OtapBuffer *buffer);
// Above the capacity the bytes are reallocated, keeping what was there; new bytes read 0.
void otap_buf_set_len(OtapBuffer *buffer, u16 len);
u8 *otap_buf_data(OtapBuffer *buffer);
bool otap_buf_is_addressed(const OtapBuffer *buffer);
u32 otap_buf_live_count(void);  // buffers created and not yet freed

// The datagram payload of the bearer (MTU - 28).
u16 otap_max_datagram(void);
// Hands a copy of the datagram to the bearer's send queue; 1 when it was queued. The buffer
// stays the caller's; done (or null) is called once the datagram has been sent or dropped.
int otap_send(const OtapAddress *peer, const OtapBuffer *buffer, OtapSendDone done);

// For tests: a datagram size that stands in for the bearer's, 0 to use the bearer's again.
void otap_pdu_test_set_max_datagram(u16 size);

// ---- Addressed PDUs ---------------------------------------------------------------------------

// A PDU of 6 + its type's minimum body, zeroed but byte 0 = 0x80 | type. Fatal for a type
// outside 1 to 17 (a caller's own constant); none when the buffer cannot be made.
OtapPdu *otap_pdu_new(u32 type);
void otap_pdu_free(OtapPdu *pdu);  // null is ignored
OtapBuffer *otap_pdu_buffer(OtapPdu *pdu);
u16 otap_pdu_len(const OtapPdu *pdu);
u32 otap_pdu_type(const OtapPdu *pdu);
void otap_pdu_set_len(OtapPdu *pdu, u16 len);
u32 otap_pdu_target(const OtapPdu *pdu);
void otap_pdu_set_target(OtapPdu *pdu, u32 target);  // low 24 bits
u32 otap_pdu_seq(const OtapPdu *pdu);
void otap_pdu_set_seq(OtapPdu *pdu, u32 seq);  // low 6 bits
bool otap_pdu_reply_requested(const OtapPdu *pdu);
void otap_pdu_set_reply_requested(OtapPdu *pdu, bool requested);
u32 otap_pdu_reply_window(const OtapPdu *pdu);  // 2^e - 1 seconds
// e := the number of significant bits of seconds, at most 15 (5 s gives e = 3, a 7 s window).
void otap_pdu_set_reply_window(OtapPdu *pdu, u32 seconds);
u32 otap_pdu_check_kind(const OtapPdu *pdu);
// Grows or shrinks the PDU by the difference of the trailer lengths, then stores the kind.
void otap_pdu_set_check_kind(OtapPdu *pdu, u32 kind);
u16 otap_pdu_body_len(const OtapPdu *pdu);
// The last change before sending: with check kind 1 stores the CRC over the bytes before it.
void otap_pdu_seal(OtapPdu *pdu);
bool otap_pdu_check_ok(const OtapPdu *pdu);
u32 otap_check_size(u32 kind);  // trailer bytes: 0 or 2
// A new PDU on a copy of a received datagram, or none (see the header comment).
OtapPdu *otap_pdu_parse(const OtapBuffer *datagram);
u16 otap_min_datagram_size(void);  // 16: the smallest datagram the protocol can run on
u8 otap_next_seq(void);
// "%s Ns=%u T=%06X %c %u s" into text, which holds max_len + 1 bytes; the text length.
u32 otap_fmt_pdu_trace(const OtapPdu *pdu, char *text, u32 max_len);

// The minimum body of a type (0 for a type outside 1 to 17) and its trace name.
u32 otap_pdu_min_body(u32 type);
const char *otap_pdu_type_name(u32 type);

// Body fields, by the PDU type that carries them (no type check).
void otap_register_set_entity(OtapPdu *pdu, u32 entity);  // REGISTER_COMMAND bytes 6-8
bool otap_register_accepted(const OtapPdu *pdu);          // REGISTER_RESPONSE byte 6 bit 0
u32 otap_pdu_sufi(const OtapPdu *pdu);                    // bytes 6-9
void otap_pdu_set_sufi(OtapPdu *pdu, u32 sufi);
u32 otap_command_type(const OtapPdu *pdu);                // ACTIVATE/ROLLBACK_COMMAND byte 10
void otap_response_set_result(OtapPdu *pdu, u32 result);  // ACTIVATE/ROLLBACK_RESPONSE byte 10
bool otap_put_manifest(const OtapPdu *pdu);               // PUT_FILE byte 10 bit 7
void otap_put_set_manifest(OtapPdu *pdu, bool manifest);
u32 otap_put_block_size(const OtapPdu *pdu);
void otap_put_set_block_size(OtapPdu *pdu, u32 size);    // above 2,047: event, low 11 bits kept
u32 otap_put_block_count(const OtapPdu *pdu);
void otap_put_set_block_count(OtapPdu *pdu, u32 count);  // above 20 bits: fatal
void otap_status_set_last_sufi(OtapPdu *pdu, u32 sufi);   // QUERY_STATUS_RESPONSE bytes 10-13
void otap_status_set_last_result(OtapPdu *pdu, u32 result);  // byte 14
u32 otap_disc_req_offset(const OtapPdu *pdu);  // GET_DISC_FILE_DATA, low 20 bits of bytes 6-8
u32 otap_disc_req_length(const OtapPdu *pdu);  // bytes 9-10
void otap_disc_set_offset(OtapPdu *pdu, u32 offset);  // DISC_FILE_DATA_RESP bytes 6-8
void otap_disc_set_data_len(OtapPdu *pdu, u32 n);     // the PDU length becomes 9 + n
u8 *otap_disc_data(OtapPdu *pdu);                     // from byte 9
void otap_disc_set_error(OtapPdu *pdu, u32 code);     // DISC_FILE_ERROR_RESP, low 4 bits

// ---- Broadcast PDUs ---------------------------------------------------------------------------

OtapBroadcastPdu *otap_bpdu_new(u32 capacity);  // length 1, byte 0 = 0
OtapBroadcastPdu *otap_bpdu_new_control(void);  // capacity 5, length 1, byte 0 = 0x10
OtapBroadcastPdu *otap_bpdu_new_data(void);     // capacity = the datagram size, length 1
// A copy of a received broadcast datagram, or none.
OtapBroadcastPdu *otap_bpdu_parse(const OtapBuffer *datagram);
void otap_bpdu_free(OtapBroadcastPdu *pdu);  // null is ignored
OtapBuffer *otap_bpdu_buffer(OtapBroadcastPdu *pdu);
bool otap_bpdu_is_data(const OtapBroadcastPdu *pdu);
u32 otap_bpdu_control_type(const OtapBroadcastPdu *pdu);
// Writes the low nibble; sets the length to 5, 8 or 9 for HoleList, Done and Abort.
void otap_bpdu_set_control_type(OtapBroadcastPdu *pdu, u32 type);
u32 otap_bpdu_sufi(const OtapBroadcastPdu *pdu);  // control PDUs, bytes 1-4
void otap_bpdu_set_sufi(OtapBroadcastPdu *pdu, u32 sufi);
// The HoleList's whole entries as a new ordered, merged range list (null when none); taken by
// the caller (otap_hole_range_free_list).
OtapHoleRange *otap_bpdu_holes(const OtapBroadcastPdu *pdu);
// Writes ranges from byte 5 while the next entry keeps the PDU below the datagram size; the
// count written.
u32 otap_bpdu_set_holes(OtapBroadcastPdu *pdu, const OtapHoleRange *ranges);
u32 otap_bpdu_max_holes(void);  // (datagram size - 5) / 5
u32 otap_bpdu_done_entity(const OtapBroadcastPdu *pdu);
void otap_bpdu_set_done_entity(OtapBroadcastPdu *pdu, u32 entity);  // length 8
u32 otap_bpdu_abort_entity(const OtapBroadcastPdu *pdu);
void otap_bpdu_set_abort_entity(OtapBroadcastPdu *pdu, u32 entity);  // length 9
u32 otap_bpdu_abort_reason(const OtapBroadcastPdu *pdu);
void otap_bpdu_set_abort_reason(OtapBroadcastPdu *pdu, u32 reason);  // length 9
// Build, send and free a Done or an Abort; 1 when the bearer took it, 0 with no peer or no PDU.
int otap_send_done(const OtapAddress *peer, u32 sufi, u32 entity, OtapSendDone done);
int otap_send_abort(const OtapAddress *peer, u32 sufi, u32 reason, u32 entity, OtapSendDone done);
u32 otap_bpdu_block(const OtapBroadcastPdu *pdu);
void otap_bpdu_set_block(OtapBroadcastPdu *pdu, u32 block);  // low 20 bits
u32 otap_bpdu_data_sufi(const OtapBroadcastPdu *pdu);          // data PDUs, bytes 3-6
void otap_bpdu_set_data_sufi(OtapBroadcastPdu *pdu, u32 sufi);
u8 *otap_bpdu_data(OtapBroadcastPdu *pdu);  // byte 7
u16 otap_bpdu_data_len(const OtapBroadcastPdu *pdu);
void otap_bpdu_set_data_len(OtapBroadcastPdu *pdu, u32 n);  // clamped to otap_bpdu_max_data()
u16 otap_bpdu_max_data(void);                               // datagram size - 7
// Trace texts into text, which holds max_len + 1 bytes; the text length.
u32 otap_fmt_broadcast_ctrl(const OtapBroadcastPdu *pdu, char *text, u32 max_len);
u32 otap_fmt_data_pdu(const OtapBroadcastPdu *pdu, char *text, u32 max_len);
