// instrumentation/instr_bridge.h: the bridge between a serial port and one P25 packet-data
// service access point: data units received on the access point are written to the port, and
// bytes waiting on the port leave on it one unit at a time, each new unit when the previous one
// is confirmed. Progress goes to the PERS task as short notifications.
//
// Calls: the CP task (the three post_ setters from the PERS task post deferred calls).
#pragma once
#include "platform/types.h"
#include "ports/port.h"
#include "runtime/message.h"

struct ByteBuffer;
struct KeyRecord;

// Event lines.
constexpr s32 INSTR_BRIDGE_EV_OPTION = 18070;      // field 0x10928 neither 0 nor 1 (aux1: value)
constexpr s32 INSTR_BRIDGE_EV_SAP_REFUSED = 18071; // the access point refused the registration
constexpr s32 INSTR_BRIDGE_EV_OTHER_UNIT = 18072;  // a confirmation of a unit not in flight
constexpr s32 INSTR_BRIDGE_EV_CUT = 18073;         // a received unit longer than the copy area
constexpr s32 INSTR_BRIDGE_EV_WRITE = 18074;       // the port took fewer bytes than written
constexpr s32 INSTR_BRIDGE_EV_NO_DB = 18075;       // started without database 1: defaults kept
constexpr s32 INSTR_BRIDGE_EV_QUEUE_FULL = 18076;  // a request while the queue is full (aux1: tag)

// PERS notifications.
constexpr MessageId INSTR_BRIDGE_MSG_RECEIVED = 0x0C26;
constexpr MessageId INSTR_BRIDGE_MSG_OPENED = 0x0C4D;
constexpr MessageId INSTR_BRIDGE_MSG_CLOSED = 0x0C4E;
constexpr MessageId INSTR_BRIDGE_MSG_STARTED = 0x0C0B;
constexpr MessageId INSTR_BRIDGE_MSG_CONFIRMED = 0x0C09;
constexpr MessageId INSTR_BRIDGE_MSG_CLOSED_REQUEST = 0x0C0A;
constexpr MessageId INSTR_BRIDGE_MSG_OVER = 0x0C24;

// The packet-data access point as the bridge uses it (installed by the composition root).
using InstrBridgeSentFn = void (*)(ByteBuffer *unit, u32 result);
using InstrBridgeReceiveFn = void (*)(ByteBuffer *unit, u32 source_llid, u32 llid,
                                      const KeyRecord *key);
struct InstrBridgeSapOps {
    u8 (*open)(u32 sap, InstrBridgeSentFn on_sent, InstrBridgeReceiveFn on_receive);  // 0: refused
    void (*close)(u32 sap);
    void (*send)(u32 sap, ByteBuffer *unit, u16 option, u32 destination, u32 aux);
    void (*release)(ByteBuffer *unit);  // hands a received unit back
};
void instr_bridge_set_sap_ops(const InstrBridgeSapOps &ops);

// The port and the copy area for received units (call control's 0x1817): size bytes at
// rx_copy; a received unit is cut to it.
struct InstrBridgePort {
    u8 *rx_copy;
    u16 rx_size;
    PortHandle *port;
};
// A transmission request (call control's 0x180A): the tag and count bytes held in 16-bit words,
// high byte first. One unit is in flight at a time: a request that comes while one is waits, with
// its own bytes copied (at most INSTR_BRIDGE_REQUEST_BYTES; its 0x0C0B goes at once, so the
// requester's answer time is kept), and starts when the transmission before it is over. A request
// beyond INSTR_BRIDGE_QUEUED waiting ones is refused as while closed; closing the bridge refuses
// the waiting ones.
constexpr u32 INSTR_BRIDGE_QUEUED = 4;
constexpr u32 INSTR_BRIDGE_REQUEST_BYTES = 600;
struct InstrBridgeRequest {
    u8 tag;
    const u16 *words;
    u16 count;
};

void instr_bridge_post_init(void);
void instr_bridge_init(void);
// The send option of programmed field 0x10928: 0 gives 0, 1 gives 3, any other value 0.
u16 instr_bridge_map_option(u32 programmed);
void instr_bridge_post_destination(const u32 *destination);
void instr_bridge_post_option(const u16 *option);
void instr_bridge_post_sap(const u16 *sap);
void instr_bridge_set_port(const InstrBridgePort &port);
void instr_bridge_open(u8 flag);
void instr_bridge_send_start(const InstrBridgeRequest &request);
void instr_bridge_on_receive(ByteBuffer *unit, u32 source_llid, u32 llid, const KeyRecord *key);
void instr_bridge_on_sent(ByteBuffer *unit, u32 result);

// Reading the state (tests, the console).
u8 instr_bridge_active(void);
u16 instr_bridge_option(void);
u16 instr_bridge_sap(void);
u32 instr_bridge_destination(void);
u32 instr_bridge_waiting_requests(void);
