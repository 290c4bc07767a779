// api/api_core.h: the application interface's core. It starts the interface in the PERS task,
// owns the one UDP socket on port 5683 through which every CoAP datagram passes, moves datagrams
// between the socket layer (task 10) and the CoAP layer (api/coap/), drives the CoAP processing
// with a pump and a one-second tick, hands the PERS task's messages to the resource groups, and
// offers the reply helpers every resource answers with.
//
// The socket is bound to the host link's own address (configuration field 0x1EC03, or
// API_DEFAULT_BIND_ADDRESS when the field is absent or malformed), never to "any": the interface
// has no access control of its own, so only the tethered link may reach it.
//
// Error replies carry a plain-text payload "SSSSSSSS:text": an opaque site id of eight hex
// digits naming the place that answered, stable from run to run of one build, then the text.
//
// Calls: PERS task (11) unless said otherwise. The socket callbacks run in task 10 and only copy
// their event into a deferred call for the PERS task.
#pragma once
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u16 API_PORT = 5683;
constexpr u32 API_BIND_FIELD = 0x1EC03;                 // the host link's own IPv4 address
constexpr u32 API_DEFAULT_BIND_ADDRESS = 0x0A4D0002;    // 10.77.0.2, the link's built-in default
constexpr u32 API_TICK_MS = 1000;
constexpr u32 API_PUMP_STEPS = 11;                      // CoAP steps before the pump gives way
constexpr u16 API_PER_ENDPOINT_LIMIT = 30;
constexpr u16 API_TOTAL_LIMIT = 100;
constexpr MessageId API_MSG_UI_REQUEST = 0x1C5B;
constexpr MessageId API_MSG_ERRREP_A = 7501;            // only the error-reporting group gets these
constexpr MessageId API_MSG_ERRREP_B = 7550;

enum : u32 {
    API_SOCKET_IDLE = 0,
    API_SOCKET_OPENING = 1,
    API_SOCKET_BINDING = 3,
    API_SOCKET_READY = 4,
};

// Once, from the PERS task's start hook: reads the bind address, initialises the core and
// creates the resource groups. A second call is fatal.
void api_start(void);
void api_core_init(u32 bind_address);          // bind address in host order
bool api_is_started(void);                     // the CoAP interface exists
// After the network self-test removed the interface's client: registers it again and opens and
// binds the CoAP socket as the start did. Nothing when not started or still registered.
void api_core_reopen(void);
// Every message the PERS task handles (borrowed); nothing before api_start.
void api_dispatch_event(const TaskMessage *message);
// Any context, a timer alarm included: posts the tick job to the PERS task.
void api_schedule_pump(void);

// Error reply: code (0x80..0xA9, else 0xA0) and the text "site:formatted" cut at 64 characters,
// no Content-Format. The site is the calling place.
void api_respond_error(CoapMessage *response, u32 code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Error reply for a failed CoAP-layer call made at site (a code address); nothing for COAP_OK.
void api_respond_coap_error(CoapMessage *response, u32 coap_result, const void *site);
// Protocol-buffer reply: Content-Format 42, the bytes copied (block-wise above 1024), 2.05.
// A copy of a borrowed radio message, zero-padded or cut to bytes, posted to the PERS task as a
// deferred call of fn (the groups' event hooks hand their messages on this way).
void api_repost_copy(const TaskMessage *message, u32 bytes, MsgCallFn fn);
bool api_respond_payload(const CoapMessage *request_or_null, CoapMessage *response,
                         const u8 *buffer, u16 length);

// A protocol-buffer resource (Content-Format 42) of a resource group; an observable one notifies
// its observers at most every 15 s. The groups are made once, at start: a resource that cannot be
// made is fatal.
CoapResource *api_create_pb_resource(const char *path, u16 methods, bool observable,
                                     CoapHandler handler, CoapObserveCallback notify);
// Protocol-buffer reply of a message-id list (pb_MessageList); 5.00 when it cannot be encoded.
struct ApiNumberList;
int api_respond_number_list(const CoapMessage *request_or_null, CoapMessage *response,
                            const ApiNumberList *list);

// Send function of the CoAP interface.
bool api_send_datagram(u8 socket_id, const CoapPacket *packet);

u32 api_get_bind_address(void);   // host order
u16 api_get_port(void);
u32 api_socket_state(void);

// The UI request 0x1C5B to the PERS task: code, value and one byte.
void api_send_ui_request(u32 code, u32 value, u8 byte);

// List-search predicates of the status-message resources.
bool api_match_first_word(const void *entry, const void *key);
bool api_match_byte_and_word(const void *entry, const void *key);

enum : s32 {
    API_EVLOG_ERROR_TEXT = 14130,   // an error text could not be built (code)
    API_EVLOG_PAYLOAD = 14131,      // a reply payload or option could not be set (result)
    API_EVLOG_EARLY_DATAGRAM = 14132, // a datagram before the socket was ready (state)
    API_EVLOG_BIND_ADDRESS = 14133, // field 0x1EC03 malformed: the default is used (count, value)
};

// For tests: the core as at power-on (the CoAP layer too).
void api_core_test_reset(void);
u8 api_test_socket(void);
