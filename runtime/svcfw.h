// runtime/svcfw.h: the service-request framework.
//
// A client task keeps a tree of client nodes (SvcfwNode, caller storage). Each node is bound
// through a request record (SvcfwRequest, checked heap) to a service object (SvcfwObject) that
// lives in a service task. Calls travel as deferred calls in both directions: the client's
// calls run the service object's handler in the service task, the service's answers run the
// node's handler in the client task. Binding is lazy: the service's factory runs at the first
// call, in the service task, so a client may post calls at once.
//
// Lifetime: a request lives until its owner (the node) has let go, it is unbound from its object
// and no message that names it is in flight in either direction; the last of these frees it.
// The client ends the relationship with svcfw_node_close (the object is then destroyed in the
// service task); the service ends it with svcfw_object_close, which sends the client the closing
// notice {reason code, SVCFW_CLOSE_MARK}.
//
// Calls: client operations in the client task (the task that created the request), service
// operations in the service task. Framework state is guarded by the scheduler lock; handlers,
// factories and destructors always run with it released. Every broken invariant, missing
// request, node, object, handler or callback, count that would go below zero, lock not held
// where needed, and timer operation from a task that does not own the timer calls fatal.
#pragma once
#include "BaseLibrary/doubleLinkNode.h"
#include "platform/kernel/kernel.h"
#include "platform/types.h"

struct SvcfwNode;
struct SvcfwRequest;
struct SvcfwObject;

using SvcfwNodeHandler = void (*)(SvcfwNode *node, void *payload);
using SvcfwObjectHandler = void (*)(SvcfwObject *object, void *payload);
using SvcfwFactory = SvcfwObject *(*)(SvcfwRequest *request);
using SvcfwDestructor = void (*)(SvcfwObject *object);
using SvcfwRequestCleanup = void (*)(void *arg);

constexpr u32 SVCFW_CLOSE_MARK = 0x112358;  // second word of a closing notice
constexpr u32 SVCFW_CLOSE_BUSY = 3;         // reason codes of the two stock close handlers
constexpr u32 SVCFW_CLOSE_REFUSED = 4;

// The client node (caller storage).
struct SvcfwNode {
    SvcfwNode *parent;         // null for a root
    SvcfwRequest *request;     // null until svcfw_request_new
    SvcfwNodeHandler handler;  // receives the service's messages in the client task
    doubleLinkNode children;   // head of the child nodes
    doubleLinkNode sibling;    // link in the parent's children (null links while not linked)
};

// The request record (checked heap).
struct SvcfwRequest {
    SvcfwNode *owner;            // null once the client has let go
    SvcfwObject *bound;          // null while unbound; SVCFW_BINDING while the factory runs
    u32 client_task;
    u32 service_task;
    u32 client_calls;            // messages posted to the client task, not yet handled
    u32 service_calls;           // messages posted to the service task, not yet handled
    void *cleanup_arg;           // cleanup(cleanup_arg) runs just before the record is freed,
    SvcfwRequestCleanup cleanup; // when cleanup_arg is not null
    union {
        SvcfwFactory factory;    // before binding
        SvcfwDestructor destroy; // after binding: the object's destructor
    } service_fn;
};

// The service object (heap or caller storage).
struct SvcfwObject {
    SvcfwRequest *request;
    SvcfwObject *parent;         // the object bound to the parent node's request, or null
    SvcfwObjectHandler handler;  // receives the client's calls in the service task
};

// The bound value while the service's factory runs.
inline SvcfwObject *const SVCFW_BINDING = reinterpret_cast<SvcfwObject *>(uintptr_t{1});

// The closing notice, as the node's handler receives it.
struct SvcfwCloseNotice {
    u32 code;
    u32 mark;  // SVCFW_CLOSE_MARK
};

// --- Client side (client task).

// Fills node (kept by the framework until it is closed) and links it under parent, if any.
void svcfw_node_init(SvcfwNode *parent, SvcfwNode *node, SvcfwNodeHandler handler);
// The node's request for service_task; the factory runs there at the first call. Fatal when the
// node already has one.
SvcfwRequest *svcfw_request_new(SvcfwNode *node, u32 service_task, SvcfwFactory factory);
// A payload area of size bytes in a deferred call to the request's service task, WITH THE
// SCHEDULER LOCKED until svcfw_post_service: fill it, block on nothing, post once. Fatal when
// the node or its parent has no request.
void *svcfw_alloc_service_call(SvcfwNode *node, u32 size);
void svcfw_post_service(SvcfwRequest *request);
// Closes node and, first, all its descendants: each lets go of its request, whose object is
// destroyed in the service task. Fatal when the node has no request.
void svcfw_node_close(SvcfwNode *node);

// --- Service side (service task).

// A heap object bound to request (meant as the factory's result); released with the heap when
// the binding ends.
SvcfwObject *svcfw_object_new(SvcfwRequest *request, SvcfwObjectHandler handler);
// The same on caller storage, ended by destructor.
SvcfwObject *svcfw_object_init(SvcfwObject *object, SvcfwRequest *request,
                               SvcfwDestructor destructor, SvcfwObjectHandler handler);
// The object's parent object. Fatal when it has none or the parent has no request.
SvcfwObject *svcfw_get_parent_object(SvcfwObject *object);
// A payload area of size bytes in a deferred call to the request's client task, WITH THE
// SCHEDULER LOCKED until svcfw_post.
void *svcfw_alloc_call(SvcfwRequest *request, u32 size);
void svcfw_post(SvcfwRequest *request);
// Sends the client the closing notice {code, SVCFW_CLOSE_MARK}, runs the object's destructor and
// unbinds the request.
void svcfw_object_close(SvcfwObject *object, u32 code);
// Stock handlers: close at the first call with code 3 or 4 (a service that cannot take a client
// returns svcfw_object_new(request, svcfw_object_close_3) from its factory).
void svcfw_object_close_3(SvcfwObject *object, void *payload);  // closes with code 3
void svcfw_object_close_4(SvcfwObject *object, void *payload);  // closes with code 4

// --- Checks and releases (scheduler locked where named).

// side SVCFW_CLIENT_SIDE or SVCFW_SERVICE_SIDE; fatal on the first broken invariant.
enum : int { SVCFW_SERVICE_SIDE = 0, SVCFW_CLIENT_SIDE = 1 };
void svcfw_check(SvcfwRequest *request, int side);
// Frees the request when no owner, no object and no message in flight refer to it (scheduler
// locked; fatal otherwise).
void svcfw_request_release(SvcfwRequest *request);

// --- The time-out timer: a one-shot whose callback runs in the task that started it.

struct SvcfwTimer;
struct SvcfwTimerHandle;
using SvcfwTimerCallback = void (*)(SvcfwTimerHandle *handle);

struct SvcfwTimerHandle {  // caller storage
    SvcfwTimer *timer;     // the current timer, or null
    SvcfwTimerCallback callback;
};

struct SvcfwTimer {         // checked heap
    SvcfwTimerHandle *handle;  // null once cancelled
    u32 owner_task;            // the task that created it
    KAlarm alarm;              // on the real-time clock's counter
    u8 armed;
    u32 expiries_in_flight;
};

constexpr u32 SVCFW_TIMER_MAX_IN_FLIGHT = 100;
constexpr s32 SVCFW_EVLOG_TIMER_LEFT = 57;  // (timer, expiries in flight) of a cancelled timer

// No timer yet; callback stored.
void svcfw_timer_init(SvcfwTimerHandle *handle, SvcfwTimerCallback callback);
// Replaces any timer of the handle by a new one that expires once, ms from now (rounded up to
// ticks, plus one tick); 0 ms posts the expiry at once. The calling task owns the timer.
void svcfw_timer_start(SvcfwTimerHandle *handle, u32 ms);
// Disarms the timer, which stays; nothing without a timer. Owning task only.
void svcfw_timer_stop(SvcfwTimerHandle *handle);
// Disarms and detaches the timer, freed at once or by its last expiry in flight; nothing
// without a timer. Owning task only.
void svcfw_timer_cancel(SvcfwTimerHandle *handle);
