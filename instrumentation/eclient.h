// instrumentation/eclient.h: the engine client table: up to ten clients in the PERS task that use
// the CP task's signalling engine through messages, with a callback for the engine's events.
//
// To the CP task: 0x184E register {u16 key, u32 argument, u32 slot} (20 bytes), 0x1850 data
// {u32 handle, u16 length, 80 bytes} (96), 0x1851 start {u32 handle} (12), 0x1852 stop {u32
// handle} (12), 0x1853 code {u32 code, u8 value, u32 handle} (20). From it: 0x0C48 event {u32
// event, u32 handle, u32 slot}, 0x0C49 data {heap pointer, u32 length}, forwarded to the PERS
// task as 0x2C07. Host-order words, each field at its natural alignment after the 8-byte head.
//
// Calls: the PERS task; instr_on_msg_184e in the CP task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 ECLIENT_SLOTS = 10;
constexpr u32 ECLIENT_NONE = 10;
constexpr u32 ECLIENT_DATA_MAX = 80;

constexpr MessageId ECLIENT_MSG_REGISTER = 0x184E;
constexpr MessageId ECLIENT_MSG_DATA = 0x1850;
constexpr MessageId ECLIENT_MSG_START = 0x1851;
constexpr MessageId ECLIENT_MSG_STOP = 0x1852;
constexpr MessageId ECLIENT_MSG_CODE = 0x1853;
constexpr MessageId ECLIENT_NOTE_EVENT = 0x0C48;
constexpr MessageId ECLIENT_NOTE_DATA = 0x0C49;
constexpr MessageId ECLIENT_MSG_FORWARD = 0x2C07;

// The messages' layouts.
struct EclientRegisterMsg {
    TaskMessage head;
    u16 key;
    u32 argument;
    u32 slot;
};
static_assert(sizeof(EclientRegisterMsg) == 20);
struct EclientDataMsg {
    TaskMessage head;
    u32 handle;
    u16 length;
    u8 data[ECLIENT_DATA_MAX];
};
static_assert(sizeof(EclientDataMsg) == 96);
struct EclientHandleMsg {
    TaskMessage head;
    u32 handle;
};
static_assert(sizeof(EclientHandleMsg) == 12);
struct EclientCodeMsg {
    TaskMessage head;
    u32 code;
    u8 value;
    u32 handle;
};
static_assert(sizeof(EclientCodeMsg) == 20);
struct EclientEventMsg {
    TaskMessage head;
    u32 event;
    u32 handle;
    u32 slot;
};
static_assert(sizeof(EclientEventMsg) == 20);
struct EclientDataNote {
    TaskMessage head;
    u8 *buffer;
    u32 length;
};

enum : u32 {
    ECLIENT_EV_OPENED = 0,
    ECLIENT_EV_ACQUIRED = 1,
    ECLIENT_EV_CLOSED = 2,
    ECLIENT_EV_RELEASED = 3,
    ECLIENT_EV_ABORTED = 5,
    ECLIENT_EV_SENT = 6,
    ECLIENT_EV_NOT_SENT = 7,
};

using EclientCallback = void (*)(u32 slot, u32 event);
struct EclientOwnerHooks {
    void (*on_acquire)(void);
    void (*on_release)(void);
};

u32 eclient_register(u16 key, u32 argument, EclientCallback callback);
void eclient_send(u16 key, const u8 *data, u32 length);
void eclient_request(u32 request);
void eclient_stop(u16 key);
void eclient_send_code(u32 code, u8 value);
void eclient_set_owner_hooks(const EclientOwnerHooks *hooks);
u32 eclient_slot_of_key(u16 key);
u32 eclient_slot_of_handle(u32 handle);
u32 eclient_handle_of_slot(u32 slot);
EclientCallback eclient_callback_of_slot(u32 slot);
u16 eclient_key_of_slot(u32 slot);
u8 eclient_free_slot(u32 slot);
void eclient_on_event(const TaskMessage *message);
void eclient_forward_data(const TaskMessage *message);
u32 eclient_current_slot(void);
u32 eclient_owner(void);

// The CP task's side of 0x184E (the signalling engine's, registered by the start-up wiring);
// unset: the registration is taken and not answered.
void instr_on_msg_184e(const TaskMessage *message);
void eclient_set_cp_side(void (*on_register)(const TaskMessage *message));

// Event lines (aux1, aux2).
enum : s32 {
    ECLIENT_EVLOG_NO_CURRENT = 18601,  // a request 1 without a current slot (request, 0)
    ECLIENT_EVLOG_KEY = 18602,         // a key not in the table (key, 0)
    ECLIENT_EVLOG_EVENT = 18603,       // an event the table does not take (event, handle)
    ECLIENT_EVLOG_FREE = 18604,        // an abort of an entry not in use (slot, handle)
    ECLIENT_EVLOG_LENGTH = 18605,      // data above 80 bytes refused (key, length)
};

void eclient_test_reset(void);
