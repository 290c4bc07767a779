// sockets/net_link.h: the two network links (0 and 1) through which the IP stack reaches the
// packet-data bearers. A link is a stack interface ("I0", "I1") with an owner that transmits,
// optional address resolution with the link's own hardware type and address length (P25: type
// 33, 3 bytes, protocol type 4; RFC 826 frames, resolved by the link itself), a bounded transmit
// queue paced by the owner (net_link_tx_ready), packet lifetimes in the queue, ICMP errors
// returned to the sender of a packet the link cannot deliver, and address translation per link.
//
// Every operation runs in task 10 with the stack (the owners call from their task-10 code or
// post there); the queue timer's expiry posts its tick to task 10. The hooks and the owner never
// take over the buffer they are given: the link frees it when they return.
//
// Misuse by our own code (an index above 1, a third link, a link brought up before all four of
// address, netmask, gateway and MTU are set) is fatal.
#pragma once
#include "platform/types.h"

struct NetBuf;
struct netif;

constexpr u32 NET_LINKS = 2;
constexpr u32 NET_LINK_HWADDR_MAX = 6;
constexpr u32 NET_LINK_QUEUE_TICK_MS = 1000;

// Reasons of net_link_reject: the ICMP error sent back.
enum : u8 {
    NET_LINK_NET_UNREACHABLE = 0,   // type 3 code 0
    NET_LINK_HOST_UNREACHABLE = 1,  // type 3 code 1
    NET_LINK_SOURCE_QUENCH = 2,     // type 4 code 0
    NET_LINK_TIME_EXCEEDED = 3,     // type 11 code 0
};

using NetLinkOwnerFn = void (*)(NetBuf *packet);
struct NetLinkHwPacket {
    NetBuf *packet;
    const u8 *hwaddr;  // the destination's hardware address (the link's length)
};
using NetLinkHwFn = void (*)(const NetLinkHwPacket *packet);

struct NetLinkStaticNat {
    u32 protocol;       // 0 UDP, 1 TCP, 2 both
    u16 outside_port;
    u16 inside_port;
    u32 inside_address;
};

void net_link_init(void);
u16 net_link_add(NetLinkOwnerFn owner);
void net_link_remove(u16 index);
void net_link_set_ipaddr(u16 index, u32 address);
void net_link_set_netmask(u16 index, u32 mask);
void net_link_set_gateway(u16 index, u32 address);
void net_link_set_mtu(u16 index, u16 mtu);
void net_link_set_default(u16 index);
void net_link_set_resolution(u16 index, u16 hw_type, u8 hw_len, const u8 *own_hw,
                             const u8 *target_hw, u16 proto_type, NetLinkHwFn ip_output,
                             NetLinkHwFn resolution_output);
void net_link_set_tx_queue(u16 index, u16 limit, u32 lifetime);
void net_link_enable_nat(u16 index);
void net_link_add_static_nat(u16 index, const NetLinkStaticNat *entry);
void net_link_up(u16 index);
void net_link_down(u16 index);
bool net_link_is_up(u16 index);
void net_link_input(u16 index, NetBuf *packet);
void net_link_learn_sender(u16 index, const NetBuf *packet, const u8 *sender_hw);
void net_link_resolution_input(u16 index, NetBuf *frame);  // takes the frame
void net_link_reject(u16 index, NetBuf *packet, u8 reason);  // takes the packet
struct NetLinkReady {
    u16 index;
};
void net_link_tx_ready(const NetLinkReady *request);  // any task: posts to task 10

// Inspection (tests, the self-test): links in use, queued packets, the stack's interface.
bool net_link_in_use(u16 index);
u16 net_link_queued(u16 index);
struct netif *net_link_netif(u16 index);
// Removes every link in use (the self-test before it starts the service again), each recorded.
void net_link_remove_all(void);

enum : s32 {
    NET_LINK_EVLOG_HWLEN = 5510,        // a hardware address longer than 6 (index, length)
    NET_LINK_EVLOG_NAT = 5511,          // address translation not enabled (index, result)
    NET_LINK_EVLOG_STATIC_NAT = 5512,   // a static entry refused (outside port, result)
    NET_LINK_EVLOG_LIFETIME_ZERO = 5513,  // a queued packet found with lifetime 0 (index, 0)
    NET_LINK_EVLOG_NO_COPY = 5514,      // no memory for a packet's copy: dropped (index, length)
    NET_LINK_EVLOG_REMOVED = 5515,      // a link removed by net_link_remove_all (index, 0)
    NET_LINK_EVLOG_BAD_FRAME = 5516,    // a resolution frame not for this link (index, length)
};
