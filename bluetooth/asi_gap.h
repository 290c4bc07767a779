// bluetooth/asi_gap.h: the service interface's operations on the kit's GAP handle: the
// discoverable and connectable modes, the scan, the watch for incoming connection requests,
// accepting or refusing a connection, pairing and unpairing, the paired-device list and the
// answers to PIN requests.
//
// Long-lived operations are services (AsiService, owned by the client and kept until its end):
// one instance of a kind at a time (a second client gets error 3 at once, value 0x112358);
// results and errors reach the client in its own task. An error ends the service (its end
// action then runs in task 12); a final result ends it too. A service with a time-out gets
// error 2 when it fires. Errors: 1 failed or lost, 2 time-out, 3 busy, 4 not available.
//
// One-shot operations are AsiRequests (asi_request.h): accept (u0 1 accepted, 0 not), pair
// (u0 2 paired, 1 a PIN was asked for and none given, 0 failed; u1 the kit's status), unpair,
// pair list (u0 count, list: count
// entries of 48 bytes: u64 address, name of 33 bytes; the client frees it with mem_free). An
// address without a connection handle (no report seen since the start) fails the request (0)
// instead of reaching the kit.
//
// PINs: no PIN is built in. A PIN request of a peer goes to the watcher the application
// registered (asi_watch_pin_requests), in its task, which answers with asi_pin_reply (its
// configured PIN or the user's entry) or asi_pin_refuse; without a watcher the request is
// refused at once, so the pairing fails. PINs never reach an event, a trace or a console line;
// the buffers that carried one are wiped.
//
// Calls: the client operations in the client's task; the work in task 12.
#pragma once
#include "bluetooth/asi_core.h"
#include "platform/types.h"

struct Timer;

struct AsiServiceValues {
    u64 address;
    char name[ASI_NAME_BYTES];
    u32 u0;
    u8 b0;
};

using AsiResultFn = void (*)(AsiService *service, u8 final, const AsiServiceValues *values);
using AsiErrorFn = void (*)(AsiService *service, u32 error, u32 value);

enum : u32 {
    ASI_SERVICE_DISCOVERABLE = 1,
    ASI_SERVICE_SCAN = 2,
    ASI_SERVICE_WATCH = 3,
    ASI_SERVICE_CONNECTABLE = 4,
    ASI_SERVICE_ALT = 5,
    ASI_SERVICE_PROFILE = 6,  // profile wrappers (headset, serial port)
};

enum : u32 { ASI_ERR_FAILED = 1, ASI_ERR_TIMEOUT = 2, ASI_ERR_BUSY = 3, ASI_ERR_NOT_AVAILABLE = 4 };
constexpr u32 ASI_BUSY_VALUE = 0x112358;

struct AsiService {
    u32 client_task;
    u32 live;          // in the client: 1 from the start until it ended
    u32 kind;
    Timer *timer;
    AsiResultFn result;
    AsiErrorFn error;
    u64 address;
    u32 value;
    u8 options[2];
    void (*end_action)(AsiService *service);  // task 12, while bound
    void *instance;    // the wrapper's own record (profile services)
    u32 bound;         // task 12: 1 while its instance is bound
};

// Service operations (client task).
void asi_make_discoverable(AsiService *s, AsiResultFn result, AsiErrorFn error, u32 timeout_ms);
void asi_make_connectable(AsiService *s, AsiResultFn result, AsiErrorFn error);
void asi_scan(AsiService *s, AsiResultFn device, AsiErrorFn error, u32 timeout_ms, u8 option0,
              u8 option1);
void asi_watch_connection_requests(AsiService *s, AsiResultFn request, AsiErrorFn error);
void asi_alt_connect(AsiService *s, AsiResultFn result, AsiErrorFn error, u64 address);
void asi_alt_request(AsiService *parent, AsiService *s, AsiResultFn result, AsiErrorFn error,
                     u32 value);
void asi_service_end(AsiService *s);

// For the profile wrappers: a service started in the client's task whose start runs start(s)
// in task 12; results and errors posted from task 12.
void asi_service_begin(AsiService *s, u32 kind, AsiResultFn result, AsiErrorFn error,
                       u32 timeout_ms, void (*start)(AsiService *));
void asi_service_post_result(AsiService *s, u8 final, const AsiServiceValues *values);
void asi_service_post_error(AsiService *s, u32 error, u32 value);

// One-shot requests.
void asi_accept_connection(AsiRequest *r, AsiCompletionFn completion, u64 address);
void asi_reject_connection(u64 address);
void asi_reject_with_reason(u64 address, u8 reason);
void asi_pair(AsiRequest *r, AsiCompletionFn completion, u64 address);
void asi_unpair(AsiRequest *r, AsiCompletionFn completion, u64 address);
void asi_request_pair_list(AsiRequest *r, AsiCompletionFn completion);
constexpr u32 ASI_PAIR_ENTRY_BYTES = 48;

// PINs.
constexpr u32 ASI_PIN_MAX = 16;
using AsiPinRequestFn = void (*)(u64 address, const char *name);
void asi_watch_pin_requests(AsiPinRequestFn fn);  // in the watcher's task; null stops watching
void asi_pin_reply(u64 address, const char *pin, u32 length);
void asi_pin_refuse(u64 address);
// Task 12, from the GAP event of a PIN request.
void gap_Handle_PIN_CODE_REQUEST_INDICATION(u16 connection);

// Task 12: reports of the GAP events.
void asi_gap_device_found(u64 address, const char *name);
void asi_gap_connection_request(u64 address, const char *name);
void asi_gap_pair_done(u32 status);
void asi_gap_accept_done(u32 status);
void asi_gap_unpair_done(u32 status);
// Ends every GAP service still bound (the kit has shut down).
void asi_gap_end_all(void);

enum : s32 {
    ASI_EVLOG_PIN_REFUSED = 5429,  // a PIN request found no PIN to answer with (handle, 0)
    ASI_EVLOG_NO_HANDLE = 5431,    // a request named an address without a connection (kind, 0)
};

// For tests.
void asi_gap_reset_for_tests(void);
