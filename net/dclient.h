// net/dclient.h: PPP data clients on the data ports. The port manager assigns ports to port
// service 8; profile i serves data port i. An assigned port gets a PPP unit of the IP stack that
// listens (passive, silent: the terminal starts the negotiation), answers the terminal's dial-up
// handshakes until PPP is up, and then carries IP between the terminal and the radio. An up link
// may be offered to over-the-air programming as a bearer.
//
// Credentials: the terminal must authenticate (PAP or CHAP) only when the configuration holds a
// user name (field 0x1EC0C); the password is field 0x1EC0D. With none configured the link comes
// up without authentication. Nothing of either is ever recorded or traced.
//
// Output to the port never blocks task 10: what the port does not take waits in the profile's
// transmit queue, which the port's transmit notification drains.
//
// Calls: dsvc_init_data_clients in the PERS task before ports are assigned; the port service's
// operations in task 10 (the port manager's handlers); everything else in task 10.
#pragma once
#include "platform/types.h"

struct PortHandle;

constexpr u32 DCLIENT_PROFILES = 16;
constexpr u32 DCLIENT_NO_PORT = 16;
constexpr u32 DCLIENT_SERVICE = 8;
constexpr u32 DCLIENT_RX_BYTES = 600;   // one read of a data port
constexpr u32 DCLIENT_TX_QUEUE = 2048;  // bytes held for a port that takes no more now
constexpr u32 DCLIENT_CREDENTIAL_BYTES = 256;

// Configuration (database 1, record 0x1EC).
constexpr u32 DCLIENT_FIELD_ENABLED = 0x1EC02;
constexpr u32 DCLIENT_FIELD_LOCAL = 0x1EC03;
constexpr u32 DCLIENT_FIELD_PEER = 0x1EC04;
constexpr u32 DCLIENT_FIELD_FLOW = 0x1EC05;
constexpr u32 DCLIENT_FIELD_ECHO_INTERVAL = 0x1EC0B;
constexpr u32 DCLIENT_FIELD_USER = 0x1EC0C;
constexpr u32 DCLIENT_FIELD_PASSWORD = 0x1EC0D;

enum DclientState : u32 {
    DCLIENT_NO_PORT_STATE = 0,
    DCLIENT_OPENING = 1,  // PPP open, handshakes active, waiting for the link
    DCLIENT_UP = 2,
    DCLIENT_DOWN = 3,     // link down, PPP unit still open
    DCLIENT_CLOSING = 4,  // local close requested
    DCLIENT_ARMED = 5,    // port assigned, open pending
};

// Event codes for the PERS event listeners.
enum : u32 {
    DCLIENT_NOTE_ARMED = 24,
    DCLIENT_NOTE_SUCCESS = 25,
    DCLIENT_NOTE_ECHO = 26,
    DCLIENT_NOTE_CONNECT_FAILED = 27,
    DCLIENT_NOTE_AUTH_FAILED = 28,
    DCLIENT_NOTE_PROTOCOL = 29,
    DCLIENT_NOTE_LINK_UP = 30,
};

// Event lines.
enum : s32 {
    DCLIENT_EVLOG_ARM_STATE = 5518,      // arming outside state 0 (profile, state)
    DCLIENT_EVLOG_OPEN_STATE = 5519,     // an open in state 0 or 4 (profile, state)
    DCLIENT_EVLOG_NO_UNIT = 5520,        // bytes for a profile without PPP unit (profile, count)
    DCLIENT_EVLOG_UP_ERROR = 5521,       // link up with an error code (profile, code)
    DCLIENT_EVLOG_UP_STATE = 5522,       // link up in state 0, 2, 4 or 5 (profile, state)
    DCLIENT_EVLOG_DOWN_STATE = 5523,     // link down in state 0 (late, after the release) or 5
    DCLIENT_EVLOG_DOWN_WHILE_UP = 5524,  // an up link dropped (profile, code)
    DCLIENT_EVLOG_CLOSE_FAILED = 5525,   // the restart's close failed (profile, result)
    DCLIENT_EVLOG_RELEASE_STATE = 5526,  // a release in state 0 (profile, 0)
    DCLIENT_EVLOG_FLOW = 5527,           // a flow value above 2, 0 written (port, value)
    DCLIENT_EVLOG_TX_FULL = 5528,        // the transmit queue was full: bytes dropped (port, bytes)
    DCLIENT_EVLOG_CONFIG = 5529,         // a field could not be read: initialisation stopped (id)
    DCLIENT_EVLOG_NO_PROFILE = 5530,     // a port service operation on a port above 15 (port)
};

// The owner's callback: {profile index, 1 link up / 0 link closed}.
using DclientOwnerFn = void (*)(u32 profile, u8 up);
// The PERS event listeners' entry (event codes 24..30).
using DclientNotifyFn = void (*)(u32 code);

void dclient_set_notify(DclientNotifyFn fn);

// Initialises the profiles once (again only after dclient_stop_all). Nothing happens when field
// 0x1EC02 is 0 unless force is set; force suppresses event codes and UI messages and never
// offers links to over-the-air programming.
void dsvc_init_data_clients(DclientOwnerFn owner, u8 force);
// Port service 8's operations.
int dclient_port_assigned(PortHandle *handle, u32 service);  // 0: accepted
void dclient_port_released(PortHandle *handle);
// Task 10: bytes read from the profile's data port.
void dclient_receive(PortHandle *handle, const u8 *bytes, u32 count);
void dclient_set_rate(u32 profile, u32 rate_code);
u32 dclient_restart(u32 profile);  // 0 done, 1 failed, 2 busy
void dclient_stop_all(void);
void dclient_post_status(u32 result);  // UI message 0x1CF7

// Queries (tests, the self-test).
u32 dclient_state(u32 profile);
bool dclient_initialised(void);
// The negotiated local and peer addresses of an up link (first octet in the top byte).
bool dclient_link_addresses(u32 profile, u32 *local, u32 *peer);

// ---- Serial side of the IP stack (task 10) ---------------------------------------------------
// Arms the port's receive notification (1 byte) when the port holds service 8; its handle or null.
PortHandle *dclient_arm_receive(u32 port);
void dclient_set_port_rate(u32 rate_code, u32 port);
void dclient_set_port_flow(u32 flow, u32 port);
// Cancels the port's receive notification and aborts its blocking operations.
void sio_read_abort(PortHandle *handle);
// Writes what the port takes now and queues the rest; the bytes accepted (all unless the queue
// is full). Never blocks.
u32 dclient_port_write(u32 port, const u8 *data, u32 length);
// Bytes waiting in the port's transmit queue (tests).
u32 dclient_tx_queued(u32 port);
