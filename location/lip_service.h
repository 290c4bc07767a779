// location/lip_service.h: the location protocol service: keeps the radio registered with one
// location server (registration every 30 s for five attempts, then every 300 s, until the server
// grants a lifetime of n hours; withdrawn and renewed when it runs out), answers the server's
// requests (immediate positions, protocol version, periodic triggers and their stop), and sends the
// location report service's reports as triggered or unsolicited position reports.
//
// The report routing switches it on for a network whose reporting mode is the location protocol;
// the packet-data activation starts, stops and closes it as one of its clients. Periodic triggers
// (five entries) are kept in NV item 81, written only on a change and at most once a minute, and at
// power-down through the deferred writers' flush.
//
// Everything the server sends is network input: a datagram that does not decode, names an unknown
// document or comes while the service cannot answer is dropped; nothing in it stops the radio.
// The server address follows a request's sender only when configuration field 0x14527 says so,
// and only after the request decoded as one the service answers.
//
// Calls: the PERS task (task 11).
#pragma once
#include <cstddef>

#include "location/lip_socket.h"
#include "location/locrep_sched.h"
#include "location/locrep_ui.h"
#include "platform/types.h"

// Configuration, database 1, record 0x45 (instance 0), read at each start.
constexpr u32 LIP_FIELD_SERVER_ADDRESS = 0x14524;  // 4 bytes
constexpr u32 LIP_FIELD_SERVER_PORT = 0x14525;     // 0: the service does not start
constexpr u32 LIP_FIELD_LOCAL_PORT = 0x14526;
constexpr u32 LIP_FIELD_FOLLOW_REQUESTER = 0x14527;

constexpr u16 LIP_SERVER_PORT_DEFAULT = 49198;
constexpr u32 LIP_SEND_TIMEOUT_MS = 2500;
constexpr u32 LIP_SEND_TIMEOUT_FINAL_MS = 1250;
constexpr u32 LIP_RETRY_SHORT_MS = 30000;
constexpr u32 LIP_RETRY_LONG_MS = 300000;
constexpr u32 LIP_RETRY_SHORT_ATTEMPTS = 5;
constexpr u32 LIP_HOUR_MS = 3600000;
constexpr u16 LIP_SOURCE_NONE = 0xFFFF;

enum : u16 { LIP_UNREGISTERED = 0, LIP_REGISTERING = 1, LIP_REGISTERED = 2 };

// Trigger table: NV item 81, five entries of 28 bytes, big-endian.
constexpr u32 LIP_TRIGGER_NV_ITEM = 81;
constexpr u32 LIP_TRIGGERS = 5;
constexpr u32 LIP_TRIGGER_BYTES = 28;
constexpr u32 LIP_TRIGGER_TABLE_BYTES = LIP_TRIGGERS * LIP_TRIGGER_BYTES;
namespace lip_trigger_nv {
enum : u32 { FLAGS = 0, REQUEST_ID = 4, INTERVAL = 8, DISTANCE = 12, ADDRESS = 16, PORT = 20, EVENTS = 24 };
}
enum : u8 {
    LIP_TRIGGER_IN_USE = 0x01,
    LIP_TRIGGER_ONESHOT = 0x02,
    LIP_TRIGGER_SPEED = 0x04,
    LIP_TRIGGER_HEADING = 0x08,
    LIP_TRIGGER_TIME = 0x10,
    LIP_TRIGGER_ACCURACY = 0x20,
};
enum : u32 {
    LIP_EVENT_CONDITION = 0x01,
    LIP_EVENT_INTERVAL = 0x10,
    LIP_EVENT_DISTANCE = 0x40,
    LIP_EVENT_ONESHOT = 0x1000,
};

struct LipTriggerEntry {
    u8 flags;
    u32 request_id;
    u16 interval_s;
    u32 distance;
    LipAddress server;
    u32 events;
};

// Event lines.
enum : s32 {
    LIP_EVLOG_REGISTRATION_RESULT = 396,  // the server's registration answer had another code (code, 0)
    LIP_EVLOG_ENCODE_FAILED = 565,        // a built document did not encode (length, 0)
    LIP_EVLOG_REQUEST_DROPPED = 1841,     // a request the service could not answer (reason, value):
                                          // 1 the document slot was taken, 2 no position status
};

// From the report routing.
void lip_service_enable(u16 network);
void lip_service_disable(void);
// Merges the trigger table into a report profile: 1 when any entry applied.
u32 lip_triggers_apply(LocationReportProfile* profile);
// Rebuilds the enabled network's report profile (after the trigger table changed).
void lip_service_changed(void);

// The unit-selection callback: an unsolicited report without request identifier now; answer gets
// a record whose first byte is 1 when it was sent.
void lip_send_position_now(u32 unit_id, u8 argument, LocrepUnitAnswerFn answer);

// The packet-data activation's client operations (each is carried out in the PERS task): start
// reads the configuration, opens the endpoint and registers; stop withdraws the registration and
// acknowledges (dport_client_done); close closes the endpoint.
void lip_client_start(void);
void lip_client_stop(void);
void lip_client_close(void);

// Withdraws the registration (once until the activation closes the service).
void lip_deregister(void);
// The withdrawal was sent (1) or not (0).
void lip_on_deregistered(u32 sent);

// For tests and the console: the state as it stands.
u16 lip_service_registration(void);
u16 lip_service_source(void);
u32 lip_service_send_timeout_ms(void);
LipAddress lip_service_server(void);
bool lip_service_trigger(u32 index, LipTriggerEntry* out);
// The table's NV image (what a save writes).
void lip_trigger_table_image(u8 out[LIP_TRIGGER_TABLE_BYTES]);
// For tests: entry `index` takes `entry` as an accepted triggered request leaves it, and the table
// is saved as after that request's answer.
void lip_triggers_store_for_tests(u32 index, const LipTriggerEntry& entry);
// Writes what the deferred NV writer still holds (the power-down flush).
void lip_triggers_flush(void);
