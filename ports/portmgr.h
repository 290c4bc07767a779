// ports/portmgr.h: the port manager, which owns the sixteen serial ports and lends each to at most
// one service at a time.
//
// Ports: 0..2 the UARTs, 3 and 4 group ports, 5..10 serial links over TCP or UDP (created on their
// first assignment from database 1 record 94), 11..13 pipe ports, 14 the null port, 15 the sink
// port; 16 is "no port". Every port's device word is its port number, so notification callbacks
// receive the port number. Services are 0..24; 23 is the start-up owner of port 0, 25 unassigned.
//
// A service gets a port with portmgr_post_assign(port, service, ops) after the port was released
// (portmgr_post_release): assigning a port held by another service (other than the start-up owner)
// stops the system with (port, old << 16 | new). The port manager calls ops->attach, which must
// return 0, and later ops->detach. Port 0 goes back to the start-up owner whenever it is released;
// the start-up owner echoes typed bytes once service 0 has been given a port, and, where a
// power-down request is registered (the test start only), a '^' more than PORTMGR_LOADER_GRACE_MS
// after start asks for a power-down with the loader's port letter 'A'.
//
// Bridges join two ports and copy bytes both ways in chunks of PORTMGR_BRIDGE_CHUNK bytes, in the
// PERS task (11); every fourth pump cycle waits until the system is idle.
//
// Calls: portmgr_init once, from the FS_CLIENT task's start hook, before the tasks are released;
// the table is ready (every port unassigned) before any code runs. Posting operations from any
// task (they post a deferred call to task 10, SISCM_LOW_LATENCY); attach, detach, the listener and
// the start-up owner run in task 10. Queries from any task, without a lock.
// Ownership: client ops and bridge records are kept until the port is released.
#pragma once
#include "ports/port.h"
#include "platform/types.h"

constexpr u32 PORTMGR_PORTS = 16;
constexpr u32 PORTMGR_NO_PORT = 16;
constexpr u32 PORTMGR_SERVICE_MAX = 24;
constexpr u32 PORTMGR_SERVICE_STARTUP = 23;  // the start-up owner of port 0
constexpr u32 PORTMGR_SERVICE_NONE = 25;     // unassigned

enum : u32 {
    PORTMGR_PORT_UART_FIRST = 0,
    PORTMGR_PORT_UART_LAST = 2,
    PORTMGR_PORT_GROUP_FIRST = 3,
    PORTMGR_PORT_GROUP_LAST = 4,
    PORTMGR_PORT_NET_FIRST = 5,
    PORTMGR_PORT_NET_LAST = 10,
    PORTMGR_PORT_PIPE_FIRST = 11,
    PORTMGR_PORT_PIPE_LAST = 13,
    PORTMGR_PORT_NULL = 14,
    PORTMGR_PORT_SINK = 15,
};

constexpr u16 PORTMGR_BRIDGE_CHUNK = 64;        // bytes per read and write of a bridge pump
constexpr u8 PORTMGR_BRIDGE_STEPS = 4;          // pump cycles per idle wait
constexpr u16 PORTMGR_STARTUP_READ = 20;        // bytes the start-up owner reads at a time
constexpr u64 PORTMGR_LOADER_GRACE_MS = 1500;   // a '^' before this much uptime is only echoed
constexpr u8 PORTMGR_LOADER_REQUEST = '^';

// Bridge services offered to the application interface, and the range a bridge's configuration
// copy accepts.
constexpr u32 PORTMGR_OFFER_SERVICE_FIRST = 10;
constexpr u32 PORTMGR_OFFER_SERVICE_LAST = 15;
constexpr u32 PORTMGR_BRIDGE_SERVICE_FIRST = 9;

// Bytes of one bridge direction read from the source but not yet taken by the destination (a
// destination that took fewer bytes than it announced room for). They go out first, before
// anything more is read.
struct PortPumpHeld {
    u8 count;
    u8 bytes[PORTMGR_BRIDGE_CHUNK];
};

// A bridge record, owned by the client (the application interface keeps one per service).
struct PortBridge {
    PortHandle *first;         // null until the bridge is attached
    PortHandle *second;
    u8 steps_left;             // pump cycles before the next idle wait
    u8 first_to_second_blocked;  // the second port had under 64 bytes free at the last pump
    u8 second_to_first_blocked;  // (or held bytes it did not take)
    PortPumpHeld first_to_second_held;
    PortPumpHeld second_to_first_held;
};

// A client's operations. A single port uses attach and detach; a bridge uses bridge_attach and
// bridge_detach, with the bridge record and the first and second ports' handles.
using PortAttachFn = int (*)(PortHandle *handle, u32 service);  // 0: accepted
using PortDetachFn = void (*)(PortHandle *handle);
using PortBridgeAttachFn = int (*)(PortBridge *record, PortHandle *first, PortHandle *second);
using PortBridgeDetachFn = void (*)(PortBridge *record, PortHandle *first, PortHandle *second);
struct PortClientOps {
    PortAttachFn attach;
    PortDetachFn detach;
    PortBridgeAttachFn bridge_attach;
    PortBridgeDetachFn bridge_detach;
};

// One bridge offer per UART 0, 1, 2.
struct PortSnapshotEntry {
    u32 service;    // 10..15 in the order of pairing; meaningful only with a network port
    u32 net_port;   // 5..10, or PORTMGR_NO_PORT
    u16 tcp_port;   // the TCP port number of that network port
};
constexpr u32 PORTMGR_SNAPSHOT_ENTRIES = 3;
// Gets a private copy of the PORTMGR_SNAPSHOT_ENTRIES entries (borrowed for the call).
using PortListenerFn = void (*)(const PortSnapshotEntry *snapshot);
using PortUiHookFn = void (*)(void);
using PortBaudDoneFn = void (*)(u32 port, u32 baud_code);

struct PortPair {
    u32 first;   // the first port holding the service, PORTMGR_NO_PORT for none
    u32 second;  // the last other port holding it, PORTMGR_NO_PORT for none
};

// Creates the ports (UARTs 0..2, groups, pipes, null and sink) and gives port 0 to the start-up
// owner. A failed creation is fatal.
void portmgr_init(void);

// ---------------------------------------------------------------------------------------------
// Posting operations: any task; each posts a deferred call to task 10 and returns at once.
void portmgr_post_assign(u32 port, u32 service, const PortClientOps *ops);
void portmgr_post_release(u32 port);
void portmgr_post_bridge(u32 first, u32 second, u32 service, const PortClientOps *ops,
                         PortBridge *record);
void portmgr_post_set_baud(u32 port, u32 service, u32 baud_code, PortBaudDoneFn done);
void portmgr_post_set_tx_timeout(u32 port, u32 service, u16 timeout_ms);

// The handlers, in task 10.
void portmgr_assign(u32 port, u32 service, const PortClientOps *ops);
void portmgr_release(u32 port);
void portmgr_bridge(u32 first, u32 second, u32 service, const PortClientOps *ops,
                    PortBridge *record);
void portmgr_set_baud(u32 port, u32 service, u32 baud_code, PortBaudDoneFn done);
void portmgr_set_tx_timeout(u32 port, u32 service, u16 timeout_ms);

// ---------------------------------------------------------------------------------------------
// Queries: any task, no lock. A port above 15 is fatal (port, 0) unless said otherwise.
PortHandle *portmgr_port_handle(u32 port);
u32 portmgr_port_service(u32 port);            // port above 15: fatal (0, 0)
u32 portmgr_port_serves(u32 service, u32 port);  // 1 when port (0..15) holds service; 16 gives 0
u32 portmgr_port_assigned(u32 port);           // 1 unless the service is 23 or 25
u32 portmgr_find_port(const PortHandle *handle);  // PORTMGR_NO_PORT when none
PortBridge *portmgr_port_context(u32 port);
void portmgr_client_ops_of(u32 port, PortClientOps *out);  // the entry must have client ops
PortPair portmgr_ports_of_service(u32 service);  // service above 24: fatal (service, 0)
void portmgr_check_port(u32 port);
u32 portmgr_port_of_id(u32 id);    // external port identifier 0..12 to port; others fatal (id, 0)
u32 portmgr_id_of_port(u32 port);  // back; ports 10, 14, 15 and above 16 fatal (port, 0)
u8 portmgr_flag_code(u32 port);    // the loader's port letter: 'A' for port 0, else 0
u32 portmgr_current_port(void);    // 0
PortHandle *portmgr_current_handle(void);
void portmgr_set_ui_hook(PortUiHookFn fn);  // stored; the port manager never calls it
// Stores the bridge-offer listener and calls it at once in the caller's task; later calls run in
// task 10 after every assignment, bridge and release.
void portmgr_set_listener(PortListenerFn fn);
u32 portmgr_nop(u32 x);  // returns x

// Network port records (database 1 record 94): 1 and the bind address, protocol (1 UDP, 2 TCP
// server) and IP port of port 5..10; 0 when no record describes it. Port outside 5..10: fatal.
u32 portmgr_net_config(u32 port, u32 *address, u32 *protocol, u16 *ip_port);
// The bridge offers for the three UARTs, as the listener gets them.
void portmgr_build_snapshot(PortSnapshotEntry *snapshot);

// ---------------------------------------------------------------------------------------------
// Bridges: the client ops the application interface passes to portmgr_post_bridge.
int portmgr_bridge_ports(PortBridge *record, PortHandle *first, PortHandle *second);
void portmgr_unbridge(PortBridge *record, PortHandle *first, PortHandle *second);
extern const PortClientOps PORTMGR_BRIDGE_OPS;
// One pump of a bridge direction: copies what from has, in chunks of at most 64 bytes, while to
// has room; returns 1 when to had under 64 bytes free at the end (the direction is blocked). A
// write that takes fewer bytes than were read keeps the rest in held and blocks the direction;
// held bytes go out first at the next pump, and nothing more is read until they are gone.
u8 portmgr_pump(PortHandle *from, PortHandle *to, PortPumpHeld *held);

// The start-up owner's operations (service 23, port 0 only).
extern const PortClientOps PORTMGR_STARTUP_OPS;
u8 portmgr_echo_enabled(void);
// Asks for a power-down: the power-down feature's one-shot request, registered by the start
// routine (system/) before the port manager starts, in the test start only: the '^' request is the
// command console's, and a normal start acts on no stray byte. The start-up owner calls it in
// task 10 for a '^' typed after the loader's grace, once the loader's port character is set.
// While none is registered a '^' is a byte like any other (echoed when the echo is on).
using PortPowerDownFn = void (*)(void);
void portmgr_set_power_down_request(PortPowerDownFn fn);

// ---------------------------------------------------------------------------------------------
// For tests: puts handle into the table as the port's handle, in place of what portmgr_init
// creates.
void portmgr_set_handle_for_tests(u32 port, PortHandle *handle);
