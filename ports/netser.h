// ports/netser.h: network serial devices, ports 5 to 10 of the port manager: byte streams over
// the IP stack's socket layer (sockets/net_socket.h). A TCP server device listens on its port and
// serves one client at a time; a UDP device answers the sender of the last datagram, or
// broadcasts on its bound network (kind NETDEV_KIND_UDP_BROADCAST).
//
// Every device is reached through its PortHandle and the port functions (ports/port.h): read,
// write, rx_available, tx_space, discard_rx, the receive and transmit notifications (device
// word = key = port number), device_info (the key) and close. Configuration slots are empty.
//
// A second TCP client while one is connected (or while its close completes) replaces it: the
// old socket is closed, its unread data and unsent bytes are dropped, and the event log keeps
// the change. Safety: with a peer set (netdev_set_peer), a TCP client from another address is
// refused (and recorded) before it can replace anyone, a datagram from another address is
// dropped, and a UDP device answers only that peer. A UDP device reports no transmit space
// while it has nobody to send to (no peer set and no datagram yet), so a writer waiting for
// room waits for the first datagram. Input from the network never stops the system: a datagram
// from address 0, a status or error code the device does not know, received data beyond 65,535
// unread bytes and a transmit buffer the stack cannot give are dropped and recorded.
//
// Calls: netdev_registry_create once from the PERS task's start hook; netdev_port_open from the
// port manager (task 10); port operations from the one service that holds the port; every
// socket event is handled in task 11 (PERS). Received data and the transmit ring are shared
// between the service's task and PERS under the scheduler lock.
#pragma once
#include "ports/port.h"
#include "platform/types.h"

// Device kinds: the socket types of sockets/net_socket.h.
enum : u32 {
    NETDEV_KIND_TCP_SERVER = 0,
    NETDEV_KIND_UDP_BROADCAST = 1,  // writes go to the bound network's broadcast address
    NETDEV_KIND_UDP = 3,
    NETDEV_KIND_NONE = 4,           // the port manager's kind for a port with no protocol
};

constexpr u16 NETDEV_TX_RING_BYTES = 1072;  // the TCP transmit ring's capacity
constexpr u32 NETDEV_RX_HELD_MAX = 0xFFFF;  // unread received bytes a device holds at most

class NetSerialDevice;  // opaque

// Once, from the PERS start hook: the registry and its network client. A second call is fatal.
void netdev_registry_create(void);
// After the network self-test removed the registry's client: registers it again and opens every
// device's socket again as its creation did (a connection of the moment is gone).
void netdev_registry_reopen(void);
// For tests whose every case brings up a new heap and task set: no registry.
void netdev_reset_for_tests(void);

// Creates the device for port key (5 to 10) and starts opening its socket, bound to address
// and ip_port; *out gets its handle (device word = key). index is not used. Returns 0 (a kind
// that makes no device is fatal (key, 0); a key already in use is fatal (0, 0)).
int netdev_port_open(u32 index, PortHandle **out, u32 key, u32 kind, u32 address, u32 ip_port);
// The creation behind netdev_port_open: the device, registered and opening.
NetSerialDevice *netdev_create_port(u32 key, u32 kind, u32 address, u16 ip_port);

// Restricts the device of key to one peer: TCP clients and datagrams from address only (and
// from ip_port only, unless ip_port is 0); a UDP device then writes to that peer (to the port
// of its last datagram when ip_port is 0). Address 0 lifts the restriction. Returns 0, or 1
// when no device has that key. Task 11, or before the device's socket is open.
int netdev_set_peer(u32 key, u32 address, u16 ip_port);

NetSerialDevice *netdev_find_by_socket(u8 socket);  // null when no device owns it
NetSerialDevice *netdev_find_by_key(u32 key);        // null when none

// Event lines recorded.
enum : s32 {
    NETDEV_EVLOG_RX_NO_DEVICE = 152,  // received data for a socket no device owns (socket, 0)
    NETDEV_EVLOG_RX_NO_SOURCE = 153,  // received data from address 0: dropped (socket, port)
    NETDEV_EVLOG_STATUS_CODE = 154,   // a status code the device does not know (code, key)
    NETDEV_EVLOG_ERROR_CODE = 155,    // an error code the device does not know (code, key)
    NETDEV_EVLOG_TX_NO_BUFFER = 156,  // UDP write: no network buffer; nothing taken (len, key)
    NETDEV_EVLOG_PEER_REFUSED = 157,  // a client or datagram from another peer (address, port)
    NETDEV_EVLOG_CLIENT_REPLACED = 158, // a TCP client replaced the connected one (key, old socket)
    NETDEV_EVLOG_RX_FULL = 159,       // received data beyond NETDEV_RX_HELD_MAX (length, key)
};

// For tests: the device's state (0 constructed .. 7 destroyed), or 0xFF without a device.
u32 netdev_test_state(u32 key);
