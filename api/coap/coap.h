// api/coap/coap.h: the CoAP server's message layer (CoAP version 1 over UDP/IPv4): message and
// option records, the wire decoder and encoder, the handling of each received datagram, the
// exchanges (CoapInteraction) through which requests are answered and notifications delivered,
// message ids, confirmable retransmission, and the option helpers the resources call.
//
// There is no client side: the layer never originates requests. Datagrams come from the
// application interface's socket glue (api/api_core.h) through an interface's receive function
// and leave through its send function.
//
// Calls: PERS task (11) only; nothing is locked, every list is touched there alone.
// Memory: messages, options and interactions live on the checked heap. A message owns its option
// list and, when separate_payload is set, its payload block; coap_free_message frees all of it.
#pragma once
#include "platform/types.h"

// Sizes and limits.
constexpr u16 COAP_PAYLOAD_MAX = 1024;        // a message's payload; larger bodies go block-wise
constexpr u16 COAP_OPTION_VALUE_MAX = 1034;   // an option value longer than this is refused
constexpr u8 COAP_TOKEN_MAX = 8;
constexpr u16 COAP_RESPONSE_CAPACITY = 64;    // inline payload room of a response skeleton
constexpr u32 COAP_INTERFACES = 5;
constexpr u32 COAP_STACK_ENCODE_BYTES = 16;   // messages up to this size are built on the stack
constexpr u32 COAP_KEEP_ANSWERED_MS = 1000;   // a NON or ACK answer is kept this long for duplicates
constexpr u32 COAP_POSTPONE_RETRY_MS = 1000;
constexpr u32 COAP_POSTPONE_LIMIT_MS = 30000;
constexpr u32 COAP_ACK_TIMEOUT_MS = 1000;     // the first retransmission after 1000..1500 ms
constexpr u32 COAP_MAX_RETRANSMIT = 2;
constexpr u32 COAP_ERROR_TEXT_MAX = 64;       // diagnostic payloads are cut here

// Message types.
enum : u32 { COAP_TYPE_CON = 0, COAP_TYPE_NON = 1, COAP_TYPE_ACK = 2, COAP_TYPE_RST = 3 };

// Code bytes: class in bits 5-7, detail in bits 0-4.
enum : u32 {
    COAP_CODE_EMPTY = 0x00,
    COAP_GET = 0x01,
    COAP_POST = 0x02,
    COAP_PUT = 0x03,
    COAP_DELETE = 0x04,
    COAP_CREATED = 0x41,       // 2.01
    COAP_DELETED = 0x42,       // 2.02
    COAP_CHANGED = 0x44,       // 2.04
    COAP_CONTENT = 0x45,       // 2.05
    COAP_BAD_REQUEST = 0x80,   // 4.00
    COAP_BAD_OPTION = 0x82,    // 4.02
    COAP_FORBIDDEN = 0x83,     // 4.03
    COAP_NOT_FOUND = 0x84,     // 4.04
    COAP_METHOD_NOT_ALLOWED = 0x85,  // 4.05
    COAP_PRECONDITION_FAILED = 0x8C, // 4.12
    COAP_INTERNAL_ERROR = 0xA0,      // 5.00
    COAP_SERVICE_UNAVAILABLE = 0xA3, // 5.03
};

// Option numbers the layer knows.
enum : u16 {
    COAP_OPT_IF_MATCH = 1,
    COAP_OPT_URI_HOST = 3,
    COAP_OPT_ETAG = 4,
    COAP_OPT_IF_NONE_MATCH = 5,
    COAP_OPT_OBSERVE = 6,
    COAP_OPT_URI_PORT = 7,
    COAP_OPT_LOCATION_PATH = 8,
    COAP_OPT_URI_PATH = 11,
    COAP_OPT_CONTENT_FORMAT = 12,
    COAP_OPT_URI_QUERY = 15,
    COAP_OPT_BLOCK2 = 23,
    COAP_OPT_BLOCK1 = 27,
    COAP_OPT_LOCATION_QUERY = 20,
};

constexpr u16 COAP_FORMAT_PROTOBUF = 42;

// Results of the layer (COAP_OK and the errors). coap_result_name gives these names.
enum : u32 {
    COAP_OK = 0,
    COAP_ERR_ARGUMENT = 1,
    COAP_ERR_SOCKET = 2,
    COAP_ERR_NETWORK = 3,
    COAP_ERR_OUT_OF_MEMORY = 4,
    COAP_ERR_CAPABILITY_REACHED = 5,
    COAP_ERR_NOT_FOUND = 6,
    COAP_ERR_WRONG_OPTION = 7,
    COAP_ERR_EXISTING = 8,
    COAP_ERR_WRONG_REQUEST = 9,
    COAP_BAD_OPTION_VAL = 10,
    COAP_BAD_OPTION_LEN = 11,
    COAP_ERR_UNKNOWN = 12,
};

// Results of coap_parse. COAP_PARSE_TOO_MANY_OPTIONS is never produced.
enum : u32 {
    COAP_PARSE_SUCCESS = 0,
    COAP_PARSE_DATAGRAM_TOO_SHORT = 1,
    COAP_PARSE_UNKOWN_COAP_VERSION = 2,
    COAP_PARSE_MESSAGE_FORMAT_ERROR = 3,
    COAP_PARSE_TOO_MANY_OPTIONS = 4,
    COAP_PARSE_TOO_LONG_OPTION = 5,
    COAP_PARSE_TOO_MUCH_PAYLOAD = 6,
    COAP_PARSE_INTERNAL_ERROR = 7,
};

// One option; its value bytes sit in the same heap block right behind the node.
struct CoapOption {
    CoapOption *next;
    u16 number;
    u16 length;
    u8 *value;
};

// One message: this header, then the inline payload area (payload_capacity bytes unless
// separate_payload is set).
struct CoapMessage {
    u8 separate_payload;     // payload is a heap block owned by the message
    u64 time_ms;             // set when parsed or successfully sent
    u32 type;                // COAP_TYPE_...
    u32 code;                // code byte
    u16 message_id;
    u16 payload_length;
    u16 payload_capacity;    // inline area or separate block
    u8 token_length;         // 0..8
    u8 token[COAP_TOKEN_MAX];
    CoapOption *options;     // ascending option number; repeated options keep their order
    u8 *payload;             // inline area, separate block, or caller memory (referenced only)
};

enum : u32 { COAP_ENDPOINT_IPV6 = 0, COAP_ENDPOINT_IPV4 = 1 };

// An address and port. An IPv4 address occupies address[0..3] in network order.
struct CoapEndpoint {
    u32 kind;
    u8 address[16];
    u16 port;
};
bool coap_endpoint_equal(const CoapEndpoint *a, const CoapEndpoint *b);
CoapEndpoint coap_endpoint_ipv4(u32 address_host_order, u16 port);
u32 coap_endpoint_ipv4_address(const CoapEndpoint *endpoint);  // host order

// A datagram between the socket glue and the layer (data borrowed for the call).
struct CoapPacket {
    const u8 *data;
    u16 size;
    CoapEndpoint sender;
    CoapEndpoint receiver;
};

using CoapReceiveFn = void (*)(u8 interface_id, const CoapPacket *packet);
using CoapSendFn = bool (*)(u8 socket_id, const CoapPacket *packet);

// A socket the layer serves. The interface id that the layer passes around is the socket id.
struct CoapInterface {
    u8 socket_id;
    CoapEndpoint local;
    CoapReceiveFn receive;   // coap_receive
    CoapSendFn send;         // given by the socket glue once the socket is bound
    bool in_use;
};
// The first slot not in use, its receive function set (the caller marks it in use); null when
// all five are taken. The first call clears every slot.
CoapInterface *coap_interface_alloc(void);
CoapInterface *coap_interface_find(u8 id);   // the slot in use with that socket id, or null

struct CoapResource;
struct CoapObserver;

enum : u32 { COAP_ROLE_ANSWER = 1, COAP_ROLE_NOTIFY = 2 };
enum : u32 {
    COAP_STATE_RECEIVED = 1,     // request received, handler not run yet
    COAP_STATE_POSTPONED = 2,    // waiting to call the handler again
    COAP_STATE_ANSWERED = 3,     // response sent
    COAP_STATE_NOTIFY_READY = 4,
    COAP_STATE_NOTIFY_SENT = 5,
    COAP_STATE_NOTIFY_ACKED = 6,
};
enum : u32 { COAP_PEER_NONE = 0, COAP_PEER_ACK = 1, COAP_PEER_RST = 2 };

// One exchange: the answer to a request (role 1) or a notification to an observer (role 2).
struct CoapInteraction {
    CoapInteraction *next;
    u32 role;
    u32 state;
    CoapResource *resource;      // cleared when the resource is deleted
    CoapObserver *observer;      // notifications only; cleared with the resource
    CoapEndpoint remote;
    u8 interface_id;
    u8 changed;                  // the resource changed while the notification was out
    u8 retransmissions;
    u64 retransmit_deadline_ms;
    u64 not_before_ms;
    CoapMessage *request;        // owned
    u32 request_acked;           // an ACK (empty or piggybacked) went out for the request
    CoapMessage *response;       // owned: the response or the notification
    u32 peer;                    // COAP_PEER_...
};

// Results of coap_check_response.
enum : u32 {
    COAP_CHECK_UNKNOWN = 0,
    COAP_CHECK_DONE = 1,
    COAP_CHECK_WAIT = 2,
    COAP_CHECK_KEEP = 3,
    COAP_CHECK_RESET = 4,
    COAP_CHECK_RETRANSMIT = 5,
    COAP_CHECK_GAVE_UP = 6,
};

// ---------------------------------------------------------------------------------------------
// Message layer.

// Parses a datagram (borrowed). On COAP_PARSE_SUCCESS *message is a new message (given: the
// caller frees it); on any failure nothing is allocated.
u32 coap_parse(const u8 *data, u16 length, CoapMessage **message);
// Handles one received datagram on interface_id (the receive function of an interface).
void coap_receive(u8 interface_id, const CoapPacket *packet);
// One processing step: serves the head interaction once.
void coap_work(void);
// True while an interaction is in state 1, 4 or 6 (work a step can do now).
bool coap_has_pending(void);

u32 coap_send_message(CoapMessage *message, u8 interface_id, const CoapEndpoint *receiver);
u32 coap_send_empty_ack(u16 message_id, u8 interface_id, const CoapEndpoint *receiver);
u32 coap_send_reset(u16 message_id, u8 interface_id, const CoapEndpoint *receiver);
u32 coap_send_reply(u32 type, u32 code, u16 message_id, const CoapMessage *token_from,
                    u8 interface_id, const CoapEndpoint *receiver);

// A message with capacity inline payload bytes, length of them copied from payload (which may be
// null for length 0) and the token of token_from (null: none). Null (recorded) when length
// exceeds capacity.
CoapMessage *coap_new_message(u32 type, u32 code, u16 message_id, const u8 *payload, u16 length,
                              u16 capacity, const CoapMessage *token_from);
// ACK for a CON request, else NON with a new message id; the request's token.
CoapMessage *coap_new_response(const CoapMessage *request, u32 code, u16 capacity);
void coap_free_message(CoapMessage *message);   // null is ignored
u16 coap_next_message_id(void);

// Copies length bytes (at most 1024) as the payload: inline when it fits, else a separate block
// of exactly length bytes. Length 0 or null data empties the payload.
u32 coap_set_payload(CoapMessage *message, const u8 *data, u16 length);
// Sets the payload with Block2: the block the request's Block2 asks for, or block 0 when there
// is no request or no Block2 in it. With copy false the response only points at data (kept).
u32 coap_set_block_payload(const CoapMessage *request, CoapMessage *response, const u8 *data,
                           u32 length, bool copy);
// A Block option's value: number, more flag, size exponent (0..6; 7 is refused).
u32 coap_parse_block_option(const CoapMessage *message, u16 number, u32 *block_number,
                            bool *more, u32 *size_exponent);

// The opaque id of a code address, for diagnostic texts: a hash of its offset within the program
// image, so it names one place of one build without telling where code lies in memory.
u32 coap_site_id(const void *code_address);

const char *coap_result_name(u32 result);
u32 coap_result_to_code(u32 result);
const char *coap_parse_result_name(u32 result);

// ---------------------------------------------------------------------------------------------
// Option helpers.
u32 coap_add_option(CoapOption **list, u16 number, const u8 *value, u16 length);
void coap_remove_options(CoapMessage *message, u16 number);
void coap_free_options(CoapOption **list);
u32 coap_copy_options(CoapOption **to, const CoapOption *from);
const CoapOption *coap_find_option(const CoapOption *list, u16 number);
u32 coap_set_content_format(CoapMessage *message, u16 format);
// Observe values are 24 bits (0..0xFFFFFF): 0, 1, 2 or 3 bytes big-endian, none for 0; a larger
// value is written modulo 2^24.
u32 coap_add_observe(CoapMessage *message, u32 value);
void coap_remove_observe(CoapMessage *message);
u32 coap_replace_observe(CoapMessage *message, u32 value);
u32 coap_get_observe_option(const CoapMessage *message, bool *present, u32 *value);
// Split a path text at '/', '?' and blank; what follows the first '?' splits at '&' into queries.
u32 coap_add_uri(CoapOption **list, const char *text);
u32 coap_add_location(CoapMessage *message, const char *text);
void coap_strip_uri_options(CoapMessage *message);
bool coap_path_equal(const CoapOption *a, const CoapOption *b);
bool coap_has_query(const CoapOption *list);
u32 coap_count_queries(const CoapOption *list);
bool coap_has_observe(const CoapOption *list);
// The bytes behind prefix of the first Uri-Query that starts with it and is longer than it
// (and shorter than 256 bytes); not terminated. Null and *length 0 when none.
const u8 *coap_find_query(const CoapMessage *message, const char *prefix, u16 *length);
const u8 *coap_find_query_in_list(const CoapOption *list, const char *prefix, u16 *length);
// The value of 1 to 10 decimal digits into *value; false (and *value 0) for no digits, more than
// 10 characters, a non-digit or a value above 0xFFFFFFFF.
bool coap_parse_decimal(const u8 *text, u16 length, u32 *value);

// ---------------------------------------------------------------------------------------------
// Used by the resources layer (api/coap/coap_resource.cpp) and the processing step.
CoapInteraction *coap_interactions(void);                 // the list head, processing order
void coap_interaction_append(CoapInteraction *interaction);
void coap_interaction_remove(CoapInteraction *interaction);  // unlinks and frees it whole
u32 coap_send_response(CoapInteraction *interaction, u32 new_state);
u32 coap_check_response(CoapInteraction *interaction);
void coap_arm_retransmission(CoapInteraction *interaction);
// Answers with code (0x80..0xA9) and a text (cut at 64 characters) and sends it.
void coap_respond_error_text(CoapInteraction *interaction, u32 code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Event lines of the layer.
enum : s32 {
    COAP_EVLOG_NEW_MESSAGE = 14101,   // coap_new_message refused (length, capacity)
    COAP_EVLOG_SEND = 14102,          // a send failed (message id, result)
    COAP_EVLOG_BLOCK = 14103,         // a Block2 offset beyond the body (offset, length)
    COAP_EVLOG_ERROR_CODE = 14104,    // an error reply with a code outside 4.xx/5.xx (code)
    COAP_EVLOG_OPTION = 14105,        // an option could not be stored (number, length)
    COAP_EVLOG_REPLY = 14106,         // a payload-less reply could not be sent (message id, result)
};

// For tests: every list emptied and the counters as at start.
void coap_test_reset(void);
u32 coap_test_interaction_count(void);
void coap_message_test_reset(void);   // the interfaces and the message-id counter alone
