// sockets/hostlink_netif.h: the IP stack's interface on the host link (platform/regs/hostlink.h):
// the tethered terminal's point-to-point link at IP level, without address resolution. The
// radio's address is configuration field 0x1EC03, the peer's 0x1EC04; an unset or zero field
// takes the built-in default (10.77.0.2 and 10.77.0.1), with an event. The interface is the
// stack's default route.
//
// Receive: the device's interrupt masks its line and posts the drain to task 10, which reads
// every waiting packet into a packet buffer and hands it to the stack's IP input, then unmasks.
// A packet for which no buffer is free is dropped and counted (the device keeps it no longer).
// Transmit: the stack's output copies the datagram into the device's transmit buffer; a full
// transmit queue or an oversized datagram drops it and counts it.
//
// Calls: hostlink_netif_start once, from the PERS task's start hook after the socket layer's
// start (the stack initialised), before the tasks are released; the address getters from any
// task once started; everything else runs in task 10.
#pragma once
#include "platform/types.h"

constexpr u32 HOSTLINK_FIELD_LOCAL_ADDRESS = 0x1EC03;  // database 1 record 236 field 3
constexpr u32 HOSTLINK_FIELD_PEER_ADDRESS = 0x1EC04;   // database 1 record 236 field 4
constexpr u32 HOSTLINK_DEFAULT_LOCAL_ADDRESS = 0x0A4D0002;  // 10.77.0.2
constexpr u32 HOSTLINK_DEFAULT_PEER_ADDRESS = 0x0A4D0001;   // 10.77.0.1
constexpr u32 HOSTLINK_NETMASK = 0xFFFFFF00;               // /24
constexpr u32 HOSTLINK_RX_BATCH = 16;  // packets taken per drain before the task takes a breath

// Reads the addresses, adds and raises the interface, attaches the device's interrupt.
void hostlink_netif_start(void);
bool hostlink_netif_started(void);
// The radio's own address on the link (the configured one or the default), the peer's. Before
// the start: the configured values as they would be read.
u32 hostlink_local_address(void);
u32 hostlink_peer_address(void);

struct HostLinkCounters {
    u32 rx_packets;     // handed to IP input
    u32 rx_no_buffer;   // dropped: no packet buffer
    u32 tx_packets;     // written to the device
    u32 tx_dropped;     // dropped: device queue full or datagram too long
};
HostLinkCounters hostlink_counters(void);

// Event lines recorded.
enum : s32 {
    HOSTLINK_EVLOG_DEFAULT_ADDRESS = 1220,  // a field unset: default taken (field, default)
    HOSTLINK_EVLOG_RX_NO_BUFFER = 1221,     // first of a run of drops (length, count so far)
    HOSTLINK_EVLOG_TX_DROPPED = 1222,       // (length, count so far)
};
