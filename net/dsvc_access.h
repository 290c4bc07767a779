// net/dsvc_access.h: the channel-access arbiter of the data services, by which clients (the
// control-channel hunt's background checks, the traffic-channel follow, the data clients, the
// call services) ask for the receiver with a priority, and the service providers, of which the
// one with the highest precedence serving a service type carries out a requested service. The
// arbiter runs in the PERS task and calls a client's callbacks there, through posted calls:
// grant, preempt (a higher priority waits), wait.
//
// Calls: the client operations and the service request and end from any task (posted); the
// provider table operations in the PERS task.
#pragma once
#include "platform/types.h"

// Kept by the client for its whole life; the arbiter keeps a pointer to it. The callbacks run in
// the PERS task.
struct DsvcClient {
    void (*grant)(void);    // access is given
    void (*preempt)(void);  // give access back: a client of higher priority waits
    void (*wait)(void);     // the request cannot be granted now and stays queued
    u32 context;
    u8 slot;  // the arbiter's index of the client, 0xFF while none
};
using DsvcUnregistered = void (*)(u32 *context);

// Fills the record (slot 0xFF) and registers it, in the calling task. A null record or callback
// is fatal.
void dsvc_client_init(DsvcClient *client, void (*grant)(void), void (*preempt)(void),
                      void (*wait)(void), u32 context);
// A request with the priority (non-zero); a client holding access asks again with it.
void dsvc_post_client_request(DsvcClient *client, u32 priority);
// As dsvc_post_client_request; the client's context word becomes the given value first.
void dsvc_post_client_request_ctx(DsvcClient *client, u32 priority, u32 context);
// Ends the client's request, whether it holds access, waits or was preempted.
void dsvc_post_client_release(DsvcClient *client);
// When the client holds access, the holder is chosen again.
void dsvc_post_client_reevaluate(DsvcClient *client);
// Removes the client from the table; afterwards done (when given) hears its context word.
void dsvc_post_client_unregister(DsvcClient *client, DsvcUnregistered done);

// PERS task, read-only: the highest active priority (0 none), the holder's priority (0 none), the
// slot of the client whose request runs a preemption (0xFF none).
u32 dsvc_current_priority(void);
u32 dsvc_holder_priority(void);
u8 dsvc_pending_preemptor(void);

// A preempted holder has this long to give access back before the arbiter takes it.
constexpr u32 DSVC_PREEMPT_MS = 6000;
// The activity codes the arbiter sends to the PERS listeners.
enum : u32 {
    DSVC_ACTIVITY_IDLE = 31,
    DSVC_ACTIVITY_BUSY = 32,
};

// ---- service providers ------------------------------------------------------------------------

// Statuses a requester's completion hears from the arbiter itself; the others are the providers'.
enum : u32 {
    DSVC_STATUS_NO_PROVIDER = 5,  // no enabled provider serves the type
    DSVC_STATUS_ENDED = 6,        // the service was ended
};
struct DsvcServiceResult {
    u32 status;
    u32 service_type;
};
using DsvcCompletion = void (*)(const DsvcServiceResult *result);
struct DsvcServiceRequest {
    DsvcCompletion completion;
    u32 service_type;  // 0..2
    u32 argument;      // its low byte is what providers read
};
// start 1: begin the service (the handler keeps what it needs of the request); 0: end it (the
// request's completion must not be called then, its argument is 0).
using DsvcProviderHandler = void (*)(const DsvcServiceRequest *request, u32 context, u32 start);

constexpr u32 DSVC_TYPES_ALL = 0xFFFFFFFF;

// The index of the new provider, disabled. A null handler is fatal.
u32 dsvc_provider_register(DsvcProviderHandler handler, u32 context, u32 type_mask);
// A bad index, a free entry or precedence 0 is fatal.
void dsvc_provider_enable(u32 index, u32 precedence);
void dsvc_provider_disable(u32 index);
void dsvc_post_service_request(const DsvcServiceRequest *request);
void dsvc_post_service_end(const u32 *service_type);

enum : u32 {
    DSVC_FATAL_PROVIDER = 12140,  // a null handler, a bad provider index, precedence 0
};
enum : s32 {
    // A preempted holder kept access past DSVC_PREEMPT_MS: its access was taken (its priority,
    // the waiting priority).
    DSVC_EVLOG_PREEMPT_FORCED = 3841,
};

// For tests (PERS task, or before the heap is made again): both tables and the arbiter forgotten.
void dsvc_reset_for_tests(void);
