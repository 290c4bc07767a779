// net/sndcp_pdu.h: the SNDCP PDUs as the radio builds and reads them: the activation request
// and the deactivation request it sends, the two-octet user-data header it puts in front of a
// datagram, and the parsers of what the network sends (activation accept, activation command,
// deactivation request, activation reject, user data); the value tables of their fields (names
// as the trace prints them, MTU octets and the Ready and Standby durations).
//
// Every multi-octet field is big-endian; octet 0 carries the PDU type in bits 7-4. Control PDUs
// travel on SAP 6, user data on SAP 0; the receive side tells them apart by their type alone.
//
// Calls: the PERS task for the builders (they take checked-heap blocks); the parsers, the value
// tables and sndcp_mtu_octets from any context (pure, apart from the event of an unknown code).
#pragma once
#include "platform/types.h"

struct ByteBuffer;

// PDU types (octet 0, bits 7-4).
enum : u32 {
    SNDCP_PDU_ACTIVATION = 0,  // ActivationReq sent, ActivationAccept received
    SNDCP_PDU_ACTIVATION_CMD = 1,
    SNDCP_PDU_DEACTIVATION = 2,
    SNDCP_PDU_REJECT = 3,
    SNDCP_PDU_UDATA = 4,  // unconfirmed user data
    SNDCP_PDU_CDATA = 5,  // confirmed user data
    SNDCP_PDU_TYPES = 6,  // 6-15: no such PDU
};

// Network address types.
enum : u32 { SNDCP_NAT_IPV4_STATIC = 0, SNDCP_NAT_IPV4_DYNAMIC = 1, SNDCP_NAT_NO_ADDRESS = 15 };
// The data subscriber unit type the radio announces: alternating trunked voice and data.
constexpr u32 SNDCP_DSUT_RADIO = 1;
// Deactivation types.
enum : u32 { SNDCP_DEACT_ALL = 0, SNDCP_DEACT_THIS = 1 };
// Delivery of a user-data PDU (any value other than unconfirmed is confirmed).
enum : u32 { SNDCP_DELIVERY_UNCONFIRMED = 1, SNDCP_DELIVERY_CONFIRMED = 2 };
// The MDPCO's scanning flag (bit 3); bits 1-0 carry the client's interface type.
constexpr u32 SNDCP_MDPCO_SCANNING = 0x08;

constexpr u32 SNDCP_ACTIVATION_REQ_V1_OCTETS = 10;
constexpr u32 SNDCP_ACCEPT_FIXED_OCTETS = 13;
constexpr u32 SNDCP_DATA_HEADER_OCTETS = 2;
constexpr u32 SNDCP_TIMER_INDEFINITE = 0xFFFFFFFF;  // a Ready or Standby value without timeout

// The record the request builder reads (borrowed: the builder copies what it needs).
struct SndcpActivationRequest {
    u32 version;  // 1 or 2
    u32 nsapi;
    u32 nat;
    u32 ip_addr;  // first octet in bits 31-24; sent only for NAT 0
    u32 dsut;
    u32 udpc;
    u32 iphc;
    u8 tcpss;
    u8 udpss;
    u32 mdpco;
    u8 apn_len;
    const u8 *apn;  // null: no APN octets
    u8 pco_len;
    const u8 *pco;  // null: no PCO octets
};

// A parsed activation accept. The parser points apn and pco into the received octets (null when
// their length is 0); whoever keeps them past the received unit copies them.
struct SndcpActivationAccept {
    u32 nsapi;
    u32 pdupm;
    u32 ready_code;
    u32 standby_code;
    u32 nat;
    u32 ip_addr;
    u32 iphc;
    u8 tcpss;
    u8 udpss;
    u32 mtu_code;
    u32 udpc;
    u32 mdpco;
    u16 dac;
    u8 apn_len;
    const u8 *apn;
    u8 pco_len;
    const u8 *pco;
};

// What an accepted activation hands to the activation procedure. The APN and PCO blocks are
// checked-heap blocks (or null) that pass with the record.
struct SndcpAcceptedParams {
    u32 nat;
    u32 ip_addr;
    u16 mtu_octets;
    u32 header_compression;  // 1 when the accept's IPHC was odd, 0 when it was 0
    u32 data_compression;    // always 0
    u32 pdupm;
    u8 apn_len;
    u8 *apn;
    u8 pco_len;
    u8 *pco;
};

// The other PDUs the network sends (parsed; apn points into the received octets).
struct SndcpActivationCmd {
    u32 version;
    u32 nsapi;
    u32 nat;
    u8 apn_len;
    const u8 *apn;
    u32 ip_addr;
};
struct SndcpDeactivation {
    u32 nsapi;
    u32 type;  // SNDCP_DEACT_*
};
struct SndcpReject {
    u32 nsapi;
    u32 reason;
};

// The user-data header.
struct SndcpDataHeader {
    u32 delivery;  // SNDCP_DELIVERY_UNCONFIRMED, or any other value for confirmed
    u32 nsapi;
    u32 pcomp;
    u32 dcomp;
};

// --- Builders (PERS task).

// A new buffer over a checked-heap block holding the request, read position 0, every octet
// unread: 10 octets for version 1, 12 + APN length + PCO length for version 2. The address goes
// out only for NAT 0 (else four zero octets). A version other than 1 or 2 is our own caller's
// broken invariant: fatal (0).
ByteBuffer *sndcp_build_activation_request(const SndcpActivationRequest *request);
// A new 2-octet buffer: 0x20 | NSAPI, then the type.
ByteBuffer *sndcp_build_deactivation_request(const SndcpDeactivation *request);
// Puts the 2-octet header in front of the datagram: 0x40 | NSAPI (unconfirmed) or 0x50 | NSAPI
// (confirmed), then PComp << 4 | DComp, PComp taken as 0 for unconfirmed. 1 when added; 0 when
// the buffer would pass its size limit (recorded by the buffer, nothing changed).
int sndcp_add_data_header(const SndcpDataHeader *header, ByteBuffer *datagram);
// Removes the 2 header octets again.
void sndcp_strip_data_header(ByteBuffer *datagram);

// --- Parsers of received PDUs (outside input: every short or malformed PDU is refused).

enum : u32 {
    SNDCP_PARSE_OK = 0,
    SNDCP_PARSE_SHORT = 1,  // fewer octets than the type's layout (or its lengths) announce
    SNDCP_PARSE_TYPE = 2,   // a type the network never sends (6-15), or no octet at all
};

// The type of a received PDU (octet 0, bits 7-4); SNDCP_PDU_TYPES when len is 0.
u32 sndcp_pdu_type(const u8 *octets, u32 len);
// The activation accept: the 13-octet fixed part, then an optional APN (length octet and its
// octets) and an optional PCO. A PDU ending after octet 12 has no APN and no PCO; one ending
// after the APN has no PCO; a length octet whose octets are missing is SHORT.
u32 sndcp_parse_accept(const u8 *octets, u32 len, SndcpActivationAccept *out);
// The activation command: 3 octets, the APN of the length in octet 2, then the 4-octet address.
u32 sndcp_parse_activation_cmd(const u8 *octets, u32 len, SndcpActivationCmd *out);
// The deactivation request and the activation reject: 2 octets each.
u32 sndcp_parse_deactivation(const u8 *octets, u32 len, SndcpDeactivation *out);
u32 sndcp_parse_reject(const u8 *octets, u32 len, SndcpReject *out);
// The 2-octet header of a received user-data PDU (delivery from its type: 4 unconfirmed).
u32 sndcp_parse_data_header(const u8 *octets, u32 len, SndcpDataHeader *out);

// What makes an accept invalid (a bit set per fault; 0: valid).
enum : u32 {
    SNDCP_ACCEPT_BAD_IPHC = 1,  // even and not 0
    SNDCP_ACCEPT_BAD_UDPC = 2,  // not 0
    SNDCP_ACCEPT_BAD_MTU = 4,   // a code without an MTU (0, 5-15)
};
u32 sndcp_accept_faults(const SndcpActivationAccept *accept);
// The parameters of a valid accept, without the APN and PCO (the caller copies them).
SndcpAcceptedParams sndcp_accept_params(const SndcpActivationAccept *accept);

// --- Value tables.

// MTU octets: 296, 510, 1020, 1500 for codes 1-4; any other code is recorded and gives 0.
u16 sndcp_mtu_octets(u32 code);
// Ready and Standby durations in milliseconds for codes 1-14; SNDCP_TIMER_INDEFINITE for 15 and
// for any code without a duration (0, above 15): *valid (when not null) says which.
u32 sndcp_ready_code_ms(u32 code, bool *valid);
u32 sndcp_standby_code_ms(u32 code, bool *valid);

// The fields whose values the trace names.
enum class SndcpField : u8 {
    NAT,
    DSUT,
    IPHC,
    UDPC,
    MTU,
    MDPCO,
    PCOMP,
    DCOMP,
    READY,
    STANDBY,
    DEACT_TYPE,
    REJECT_REASON,
    COUNT,
};
// The name of a field's value; null when the value has none.
const char *sndcp_value_name(SndcpField field, u32 value);

enum : s32 {
    SNDCP_EVLOG_MTU_CODE = 133,  // an MTU code without an MTU (code, 0)
};
