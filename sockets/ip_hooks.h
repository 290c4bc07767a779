// sockets/ip_hooks.h: the radio's own rules in the IP stack's input: address translation before
// local delivery, forwarding only while the forwarding switch is on (with the ICMP errors of a
// router), a route that prefers the interface whose peer is the destination, and echo requests
// answered only while the echo flag is on.
//
// Every packet of every interface passes lwIP's input hook (lwip_hook_ip4_input) first, in task
// 10: a malformed packet is dropped there; a packet for the radio that address translation does
// not rewrite goes on to lwIP's own local delivery; everything else (a translated packet, a
// packet for another host) is forwarded or dropped by the hook itself:
//   - forwarding switch off, or a broadcast of the input interface: dropped silently;
//   - no route, or a route back out of the input interface: network unreachable (not for ICMP
//     or a multicast destination);
//   - TTL 1: time exceeded (not for ICMP);
//   - longer than the output interface's MTU with don't-fragment set: fragmentation needed;
//   - otherwise the TTL is decremented, the packet translated for the output interface and sent.
// A packet draws at most one ICMP error.
#pragma once
#include "platform/types.h"

struct netif;

// Answer ICMP echo requests (initially on).
void net_set_ping_reply(u8 enable);
u8 net_ping_reply(void);

// The route: the first interface that is up whose gateway is the destination (the peer of a
// point-to-point link), else the one of the longest network that holds it, else the default
// interface when it is up; null when none. dest is host order. The stack's own sends take the
// same choice (its routing hook).
struct netif *net_route(u32 dest);

// What the hooks counted since start (tests and the console read them).
struct NetHookCounters {
    u32 dropped;        // malformed, from a broadcast or multicast source, or not forwardable
    u32 forwarded;
    u32 translated_in;  // rewritten for an inside host
    u32 echo_refused;   // echo requests dropped while the echo flag is off
};
NetHookCounters net_hook_counters(void);
