// sockets/ip_nat.h: address translation on an interface of the IP stack, so that a tethered
// terminal and the radio share the one address a packet-data link gives the radio.
//
// Packets an inside host sends out of a translated interface leave with the interface's address
// and a port of the radio's choosing (0xC000 + entry index); answers that arrive on it for such
// a port are rewritten back to the inside host. Static entries lead a port of the interface's
// address to a fixed inside host and port from any peer. ICMP echo requests and ICMP errors are
// translated too. Each translated interface has 32 TCP, 32 UDP and 2 echo entries; a dynamic
// entry lives as long as the record (its lifetime is set to 300 whenever it is used and never
// decreased), so once a table is full the highest-indexed dynamic entry is the one replaced.
//
// Checksums are adjusted incrementally (RFC 1624); a translated ICMP error gets its ICMP checksum
// computed again over the message. A UDP datagram sent without a checksum (0) keeps none.
//
// Everything runs in task 10 with the stack; the records are not locked.
#pragma once
#include "platform/types.h"

struct netif;
struct pbuf;

// Results of the management calls (the stack's own codes of its older series).
constexpr s32 NAT_OK = 0;
constexpr s32 NAT_ERR_VAL = -9;   // no interface, or no record for it
constexpr s32 NAT_ERR_USE = -11;  // the interface has a record / the outside port is taken
constexpr s32 NAT_ERR_MEM = -1;   // the table's 32 entries are in use

constexpr u32 NAT_ENTRIES = 32;
constexpr u32 NAT_ECHO_ENTRIES = 2;
constexpr u32 NAT_DYNAMIC_LIFETIME = 300;
constexpr u32 NAT_STATIC_LIFETIME = 0x80000000u;
constexpr u16 NAT_FIRST_PORT = 0xC000;

constexpr u32 NAT_PROTO_TCP = 1;  // the protocol argument of a static entry; any other is UDP

struct NatEntry {
    u32 lifetime;        // 0 free, 300 dynamic, NAT_STATIC_LIFETIME static
    u32 inside_address;
    u32 remote_address;  // 0: any peer (static entries)
    u16 outside_port;
    u16 inside_port;
    u16 remote_port;
};

struct NatEchoEntry {
    u32 lifetime;
    u32 inside_address;
    u32 remote_address;
    u16 identifier;
    u16 sequence;
};

struct NatInterface {
    NatInterface *next;
    struct netif *interface;
    u32 word;
    NatEchoEntry echo[NAT_ECHO_ENTRIES];
    NatEntry tcp[NAT_ENTRIES];
    NatEntry udp[NAT_ENTRIES];
};

s32 nat_add_interface(struct netif *interface, u32 word);
void nat_remove_interface(struct netif *interface);
// inside_address null: 0.
s32 ipnat_add_static_tcp_entry(struct netif *interface, u16 outside_port, u32 protocol,
                               u16 inside_port, const u32 *inside_address);
s32 ipnat_add_static_udp_entry(struct netif *interface, u16 outside_port, u32 protocol,
                               u16 inside_port, const u32 *inside_address);
// 1 when the packet (IP header at its payload) was rewritten, else 0.
int ipnat_input_trans(struct pbuf *packet, struct netif *input);
int ipnat_output_trans(struct pbuf *packet, struct netif *output);

// The record of an interface (for tests and the link layer); null when none.
const NatInterface *nat_record_of(const struct netif *interface);
