// services/acc_status.h: the accessory status output link, a one-byte command link to a serial
// accessory on the port that holds port-manager service 7. The PERS task sends commands that
// carry a value (0xA0 | value) and keep-alive pings (0xC0), retransmits the last command on
// request, and tells a configured task once pings go unanswered.
//
// Answers: any byte the accessory sends answers the outstanding command and ping; the missed-ping
// count then starts again at 0. A ping sent while the last one is unanswered counts a miss;
// after ACC_STATUS_MISSES_BEFORE_NOTIFY misses in a row the link stops pinging and notifies the
// configured task at every further ping, until an answer comes. The miss count stops at 255.
//
// Retransmission: a command not answered within ACC_STATUS_RETRY_MS is sent again, at most
// ACC_STATUS_RETRIES times; a resend request (0x2402) sends it again whenever it is unanswered.
//
// The port: ACC_STATUS_PORT_OPS are the client operations the port manager calls when a port is
// given to service 7 (portmgr_post_assign(port, ACC_STATUS_SERVICE, &ACC_STATUS_PORT_OPS)). No
// port at start: every send does nothing while no port holds service 7.
//
// Calls: the four message operations in the PERS task only (the state has no lock); the client
// operations in the port manager's task; the queries from any task.
#pragma once
#include "ports/port.h"
#include "ports/portmgr.h"
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 ACC_STATUS_SERVICE = 7;
constexpr MessageId ACC_STATUS_MSG_PING = 0x2401;
constexpr MessageId ACC_STATUS_MSG_RESEND = 0x2402;
constexpr MessageId ACC_STATUS_MSG_SET = 0x2403;        // u32 value at 8
constexpr MessageId ACC_STATUS_MSG_CONFIGURE = 0x2404;  // u32 notify task at 8, u16 id at 12
constexpr u8 ACC_STATUS_COMMAND = 0xA0;                 // | the value's low byte
constexpr u8 ACC_STATUS_PING = 0xC0;
constexpr u32 ACC_STATUS_RETRY_MS = 100;
constexpr u32 ACC_STATUS_RETRIES = 3;
constexpr u8 ACC_STATUS_MISSES_BEFORE_NOTIFY = 4;
constexpr u8 ACC_STATUS_MISSES_MAX = 255;
constexpr u16 ACC_STATUS_READ_BYTES = 16;

// Message operations (PERS task).
void acc_status_set(u32 value);
void acc_status_resend(void);
void acc_status_ping(void);
void acc_status_configure(const TaskMessage *message);
void acc_status_send(u8 value);
// Answers from the accessory: reads and drops what the port holds; a byte answers the link.
void acc_status_receive(void *payload);

// The port manager's client operations for service 7.
int acc_status_attach(PortHandle *handle, u32 service);
void acc_status_detach(PortHandle *handle);
extern const PortClientOps ACC_STATUS_PORT_OPS;

// Queries for the board services that write the byte and notify.
PortHandle *acc_status_port_handle(void);  // null while no port holds service 7
u32 acc_status_notify_task(void);          // TASK_NONE until configured
u16 acc_status_notify_id(void);            // 0: none

// The link's state, for the console and tests.
struct AccStatusState {
    u32 port;               // PORTMGR_NO_PORT when none
    u32 last_value;
    u32 command_outstanding;
    u32 ping_outstanding;
    u8 missed_pings;
    u32 retries_left;
};
AccStatusState acc_status_state(void);
