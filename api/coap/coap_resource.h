// api/coap/coap_resource.h: the CoAP resources (a path bound to a request handler, a method mask
// and, for an observable resource, an observe callback), their observers and the notifications
// to them, which are CoapInteractions of role 2 driven by coap_work.
//
// Observe values: each resource keeps a 24-bit change counter, sent as the Observe value. It
// moves on every change of the resource and on every periodic re-notification, so that each
// notification an observer receives is fresher than the one before it; after 0xFFFFFF it wraps
// to 0.
//
// Calls: PERS task (11) only. Resources are created by their groups at start (or when a dynamic
// resource appears) and kept until coap_resource_delete.
#pragma once
#include "api/coap/coap.h"

// Handler results.
enum : int {
    COAP_HANDLER_OK = 0,
    COAP_HANDLER_POSTPONE = 1,   // called again 1 s later, for at most 30 s
    COAP_HANDLER_ERROR = 2,
};

// Method mask bits: bit n allows request method n.
enum : u16 {
    COAP_METHOD_GET = 0x02,
    COAP_METHOD_POST = 0x04,
    COAP_METHOD_PUT = 0x08,
    COAP_METHOD_DELETE = 0x10,
};

constexpr u32 COAP_OBSERVE_MODULUS = 1u << 24;
constexpr u32 COAP_NOTIFY_INTERVAL_S = 15;     // the periodic re-notification of this system
constexpr u32 COAP_CON_EVERY = 20;             // a NON notification goes CON at every 20th value

struct CoapResourceAttributes {
    u16 content_format;   // 42 for every resource here
    u16 method_mask;      // COAP_METHOD_...
    u16 reserved;         // 0
};
static_assert(sizeof(CoapResourceAttributes) == 6);

struct CoapObserver {
    CoapEndpoint remote;
    u8 interface_id;
    u8 token_length;
    u8 token[COAP_TOKEN_MAX];
    CoapOption *options;          // copy of the registering request's options
    u64 last_notification_ms;
    CoapObserver *next;
};

// The handler gets the request and a response skeleton (type, id and token set, code 0, 64 bytes
// of payload room) and sets code, payload and options.
using CoapHandler = int (*)(CoapMessage *request, CoapMessage *response);
// Fills a notification the same way; 0 sends it, anything else sends nothing.
using CoapObserveCallback = int (*)(CoapObserver *observer, CoapMessage *notification);

struct CoapResource {
    CoapResource *next;
    char *description;            // heap copy; null when empty
    u32 change_counter;           // the Observe value, 24 bits
    CoapResourceAttributes attributes;
    CoapOption *path;             // Uri-Path (and Uri-Query) options
    CoapObserver *observers;
    CoapHandler handler;
    CoapObserveCallback observe_callback;   // null: not observable
    u32 notify_interval_s;        // 0: no periodic notification
};

// Creates a resource at path (formatted by the caller) and appends it to the list; null
// (recorded) when memory runs out.
CoapResource *coap_resource_create(const char *path, const char *description,
                                   const CoapResourceAttributes *attributes, CoapHandler handler,
                                   CoapObserveCallback observe_callback, u32 notify_interval_s);
// The resource changed: its counter moves and every observer gets a notification started.
u32 coap_resource_changed(CoapResource *resource);
// Deletes the resource (null is ignored): observers get a last 4.04 notification.
void coap_resource_delete(CoapResource *resource);
// Observers per endpoint and in all (also the bound on concurrent requests); 0 is refused.
u32 coap_set_observer_limits(u16 per_endpoint, u16 total);
u16 coap_limit_per_endpoint(void);
u16 coap_limit_total(void);

// Used by the message layer.
CoapResource *coap_find_resource(CoapResource *start, const CoapOption *options);
u32 coap_observe_register(CoapInteraction *interaction);
u32 coap_observer_remove(CoapResource *resource, const CoapEndpoint *remote, u8 interface_id,
                         u8 token_length, const u8 *token);
u32 coap_notify_observer(CoapResource *resource, CoapObserver *observer, bool changed,
                         bool *pending);
void coap_notify_periodic(void);                     // at the start of every processing step
void coap_notify_step(CoapInteraction *interaction); // one step of a role-2 interaction
CoapResource *coap_resources(void);                  // the list head, creation order

enum : s32 {
    COAP_EVLOG_RESOURCE = 14110,      // a resource could not be created (line)
    COAP_EVLOG_OBSERVER = 14111,      // an observer could not be removed (result)
    COAP_EVLOG_NOTIFY = 14112,        // a notification could not be started (result)
};

// For tests: the resource list emptied (resources freed) and the limits as at start (1 and 1).
void coap_resource_test_reset(void);
u32 coap_test_observer_count(const CoapResource *resource);
