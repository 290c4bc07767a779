// net/pdnet_sap.h: the P25 packet-data client registry: a fixed table of ten clients, each
// registered for one service access point (SAP) and manufacturer id pair with its two handlers and
// the task that runs them; the send that hands a data unit to the logical link control in the CP
// task; the delivery of received data units and send results to the client in its own task; and
// the release of received units back to the CP task. A receive gate, closed by call control on
// some trunked networks, lets only clients in state 1 send and receive while it is closed.
//
// Indications carry a handler id (the slot and its registration's serial) in place of the
// handler's address; the receiving task runs the handler through pdnet_sap_run_indication, which
// checks that the registration still stands (a stale id is dropped and recorded, its data unit
// released). The table is shared by the PERS, CP and IP-stack tasks: every access holds the
// scheduler lock.
//
// Calls: any task for the table and the send; pdnet_sap_deliver and pdnet_sap_post_event from the
// CP task (the link control) and the send gate; pdnet_sap_run_indication from the task named at
// registration.
#pragma once
#include <cstddef>

#include "platform/types.h"
#include "runtime/message.h"

struct ByteBuffer;

constexpr u32 PDNET_SAP_SLOTS = 10;
constexpr u32 PDNET_SAP_FREE_TASK = 11;  // PERS: the task word of a free slot

// Send results (the event handler's result).
enum : u32 {
    PDNET_SENT = 0,
    PDNET_FAILED = 1,
    PDNET_GATE_REFUSED = 2,
    PDNET_CANCELLED = 4,
};

// Send modes of the link control.
enum : u32 {
    PDNET_MODE_UNCONFIRMED = 0,
    PDNET_MODE_CONTROL_IO = 1,
    PDNET_MODE_CONTROL = 2,
    PDNET_MODE_CONFIRMED = 3,
    PDNET_MODE_BROADCAST = 4,
    PDNET_MODE_ALTERNATE = 5,
};

// The key store record that encrypts or decrypted a unit (null: clear data).
struct KeyRecord;

using SapEventHandler = void (*)(ByteBuffer *unit, u32 result);
using SapReceiveHandler = void (*)(ByteBuffer *unit, u32 source_llid, u32 llid,
                                   const KeyRecord *key);

// Messages. The data unit and the key record are real pointers: the messages never leave the
// process.
constexpr MessageId PDNET_MSG_SEND = 0x1065;          // to CP
constexpr MessageId PDNET_MSG_RX_RELEASE = 0x1066;    // to CP
constexpr MessageId PDNET_MSG_RX_INDICATION = 0x0C55; // to the client's task (0x1067 in CP)
constexpr MessageId PDNET_MSG_EVENT = 0x0C56;         // to the client's task (0x1068 in CP)
constexpr MessageId PDNET_MSG_RX_INDICATION_CP = 0x1067;
constexpr MessageId PDNET_MSG_EVENT_CP = 0x1068;

struct PdnetSendMsg {
    TaskMessage head;
    u32 sap;
    u32 mfid;
    ByteBuffer *unit;
    u32 extended_llid;   // 0: none
    const KeyRecord *key;
    u32 mode;
    u16 preamble_ms;     // 0: none
};
struct PdnetReleaseMsg {
    TaskMessage head;
    ByteBuffer *unit;
    u32 status;
};
struct PdnetRxIndicationMsg {
    TaskMessage head;
    u32 mfid;
    u32 sap;
    ByteBuffer *unit;
    u32 source_llid;
    u32 llid;
    const KeyRecord *key;
    u32 handler_id;
};
struct PdnetEventMsg {
    TaskMessage head;
    u32 sap;
    u32 reserved;
    ByteBuffer *unit;
    u32 result;
    u32 handler_id;
};

// The table.
u8 pdnet_sap_find(u32 sap, u32 mfid, u16 *index);  // the slot's in-use byte; index when found
u8 pdnet_sap_open(u32 sap, u32 mfid, u32 task, SapEventHandler on_event,
                  SapReceiveHandler on_receive);   // 0: the pair is registered or the table full
void pdnet_sap_close(u32 sap, u32 mfid);
void pdnet_sap_set_state(u32 sap, u32 mfid, u32 state);
void pdnet_sap_set_gate(u8 closed);
u8 pdnet_sap_gate_closed(void);

// Sending: the outcome arrives as an event. A null unit, or one without storage, is fatal (our
// own caller's fault).
void pdnet_sap_send(u32 sap, u32 mfid, ByteBuffer *unit, u32 mode, u32 extended_llid,
                    const KeyRecord *key);
void pdnet_sap_submit(u32 sap, u32 mfid, ByteBuffer *unit, u32 mode, u32 extended_llid,
                      const KeyRecord *key, u16 preamble_ms);

// The link control's side (CP task).
void pdnet_sap_deliver(u32 sap, u32 mfid, ByteBuffer *unit, u32 source_llid, u32 llid,
                       const KeyRecord *key);
void pdnet_sap_post_event(u32 sap, u32 mfid, ByteBuffer *unit, u32 result);
void pdnet_post_rx_release(ByteBuffer *unit, u32 status);
// Appends {u32 ms, u8 direction (0 send, 1 receive), u16 length big-endian} to the
// system-management log's PACKET_DATA category.
void pdnet_log_traffic(u32 direction, u32 length);

// In the CP task: 0x1066 frees the released unit.
void pdnet_sap_take_release(const TaskMessage *message);

// In the client's task: runs the handler that an indication (0x0C55/0x0C56, 0x1067/0x1068) names.
// 1 when the message was an indication (run or dropped), 0 for any other message.
u32 pdnet_sap_run_indication(const TaskMessage *message);

enum : s32 {
    PDNET_EVLOG_RX_NO_HANDLER = 266,    // a registered slot without receive handler (sap, mfid)
    PDNET_EVLOG_EVENT_NO_HANDLER = 324, // a registered slot without event handler (sap, mfid)
    PDNET_EVLOG_SEND_NO_HANDLER = 369,  // a send on a slot without event handler (sap, mfid)
    PDNET_EVLOG_STALE_ID = 4610,        // an indication whose registration ended (id, message id)
};

// For tests: every slot free, the gate open.
void pdnet_sap_reset_for_tests(void);
