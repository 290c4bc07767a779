// bluetooth/asi_core.h: the Bluetooth service interface's core. Clients never call the kit: they
// submit requests (asi_request.h) whose work runs in the BLUETOOTH_MAIN task (12), one at a
// time, against the kit's handles; kit events reach the system through handler records.
//
// Kit calls on a handle are serialised by the handler's semaphore: task 12 takes it before the
// call (naming the operation that holds it), a synchronous call gives it back at once, an
// asynchronous one when the event that ends it arrives. The kit's threads only copy event data
// into deferred calls for task 12 and give the semaphore back; task 12 does the work.
//
// Connection table: up to 256 (address, connection handle) pairs. Its contents come from the
// air (peers' reports), so nothing a peer does stops the radio: a handle reported again with
// another address takes the new address; a 257th entry replaces the oldest entry whose link is
// not up; a lookup that finds nothing answers 0 and the caller reports the failure to its client.
//
// GAP events that carry an unexpected value, and unknown events, are recorded and ignored (the
// semaphore is still given back where the event ends an operation).
//
// Calls: submissions from any task; the rest in task 12, except the event functions (kit threads).
#pragma once
#include "BaseLibrary/doubleLinkNode.h"
#include "bluetooth/asi_request.h"
#include "bluetooth/bt_start.h"
#include "platform/kernel/kernel.h"
#include "platform/types.h"

struct BtHandler;
using BtEventFn = void (*)(BtHandler *handler, u16 event, u32 value, const void *data);

struct BtHandler {
    doubleLinkNode node;
    KSem sem;
    const char *operation;  // the operation holding the semaphore, null when none
    u32 kit_handle;
    u32 kit_sub;
    BtEventFn event;
};

constexpr u32 ASI_NAME_BYTES = 33;
constexpr u32 ASI_CONN_MAX = 256;
constexpr s32 ASI_STEP_REGISTERED = 693;

struct AsiService;

struct AsiContext {
    BtHandler gap;                 // "ClarinoxBlue GAP": its semaphore is the interface semaphore
    AsiRequest *registration;
    AsiRequest *shutdown;
    AsiRequest *pair;
    AsiRequest *unpair;
    AsiRequest *accept;
    AsiService *discoverable;
    AsiService *scan;
    AsiService *connection_watch;
    u8 scanning;
    char name[ASI_NAME_BYTES];
    u64 address;
    BtStepper stepper;
    u32 registered;                // 1 once step 693 ran
};

AsiContext *asi_context(void);

// Handler list.
void bt_handler_list_init(void);
void bt_handler_register(BtHandler *handler, BtEventFn fn, u32 kit_handle, u32 kit_sub);
void bt_handler_remove(BtHandler *handler);
u32 bt_handler_count(void);
// The kit's callback for profile handles; answers 1.
int bt_kit_handle_callback(u32 kit_handle, u32 kit_sub, u32 event, u32 value, const void *data);
int asi_app_callback(u32 kit_handle, u32 kit_sub, u32 event, u32 value, const void *data);
void asi_kit_exception(u32 a, u32 b);

// The semaphore protocol (task 12).
void asi_sem_take(BtHandler *handler, const char *operation);
void asi_sem_give(BtHandler *handler);
// A kit call's answer: synchronous calls must answer 0, asynchronous ones 1 (else fatal with
// the answer). A synchronous call gives the semaphore back.
void asi_kit_answer(BtHandler *handler, u32 answer, u32 sync);

// Connection table.
void asi_conn_add(u64 address, u16 handle);
u16 asi_conn_handle(u64 address);       // 0 when the address has none
u64 asi_conn_address(u16 handle);       // 0 when the handle has none
void asi_conn_drop(u64 address);
void asi_conn_set_linked(u16 handle, u8 linked);
u32 asi_conn_count(void);
void asi_conn_reset(void);

// Registration and start of the kit; shutdown.
void bt_register_client(AsiRequest *request, AsiCompletionFn completion, const char *name);
u32 asi_Initialize(const char *name, AsiContext *context, BtEventFn event);
void asi_shutdown(AsiRequest *request, AsiCompletionFn completion);
// The GAP event function (kit thread).
void asi_gap_event(BtHandler *handler, u16 event, u32 value, const void *data);

u64 bt_addr_from_bytes(const u8 *bytes);
void bt_addr_to_bytes(u64 address, u8 *bytes);

// Event lines.
enum : s32 {
    ASI_EVLOG_PAIR_STATUS = 203,       // a pairing ended with another status (status, 0)
    ASI_EVLOG_GAP_UNKNOWN = 5422,      // an unknown GAP event (event, value)
    ASI_EVLOG_GAP_VALUE = 5423,        // a GAP event with an unexpected value (event, value)
    ASI_EVLOG_CONN_REPLACED = 5424,    // the table was full: the oldest idle entry gave way (handle)
    ASI_EVLOG_CONN_READDRESSED = 5425, // a handle came back with another address (handle)
    ASI_EVLOG_CONN_UNKNOWN = 5426,     // an event named a handle the table lacks (event, handle)
    ASI_EVLOG_KIT_START = 5427,        // the kit reported its start failed (value, 0)
    ASI_EVLOG_NO_REQUEST = 5428,       // a completion event with no request waiting (event, value)
};

// For tests: the interface back to not started.
void asi_reset_for_tests(void);
