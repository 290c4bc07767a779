// sockets/ip_hooks.cpp: the IP stack's input and forwarding hooks (lwip_hooks.h) with the
// radio's input, forwarding and echo rules.
#include "sockets/ip_hooks.h"

#include <cstring>

#include "lwip/icmp.h"
#include "lwip/inet_chksum.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/prot/ip4.h"
#include "lwip_hooks.h"
#include "platform/byteorder.h"
#include "sockets/ip_nat.h"
#include "sockets/net_socket.h"

namespace {

constexpr u8 PROTO_ICMP = 1;
constexpr u16 IP_FLAG_DF = 0x4000;
constexpr u16 IP_FRAGMENT_BITS = 0x3FFF;  // more fragments and the offset

u8 g_echo = 1;
NetHookCounters g_counters;

bool multicast(u32 a) { return (a & 0xF0000000u) == 0xE0000000u; }

ip4_addr_t lwip_address(u32 a) {
    ip4_addr_t x;
    ip4_addr_set_u32(&x, lwip_htonl(a));
    return x;
}

bool broadcast_on(u32 a, const netif *n) { return ip4_addr_isbroadcast_u32(lwip_htonl(a), n) != 0; }

bool usable(const netif *n) {
    return netif_is_up(n) && netif_is_link_up(n) && !ip4_addr_isany_val(*netif_ip4_addr(n));
}

// The link for d, the default aside: the peer of a point-to-point link first (a link whose
// gateway is d), else the link of the longest network that holds d. The packet-data bearers'
// links hold every destination (netmask 0: everything goes out on the air), so a narrower link
// (the host link) keeps its own network whichever link came first.
netif *matching_link(const ip4_addr_t &d) {
    netif *n = nullptr;
    NETIF_FOREACH(n) {
        if (usable(n) && ip4_addr_cmp(&d, netif_ip4_gw(n))) {
            return n;
        }
    }
    netif *best = nullptr;
    u32 best_mask = 0;
    NETIF_FOREACH(n) {
        if (!usable(n) || !ip4_addr_netcmp(&d, netif_ip4_addr(n), netif_ip4_netmask(n))) {
            continue;
        }
        const u32 mask = lwip_ntohl(ip4_addr_get_u32(netif_ip4_netmask(n)));
        if (best == nullptr || mask > best_mask) {
            best = n;
            best_mask = mask;
        }
    }
    return best;
}

int drop(pbuf *p) {
    ++g_counters.dropped;
    pbuf_free(p);
    return 1;
}

// The interface the packet is addressed to: the input interface first, then the others.
netif *destination_interface(u32 dest, netif *input) {
    auto accepts = [dest](const netif *n) {
        return netif_is_up(n) && !ip4_addr_isany_val(*netif_ip4_addr(n)) &&
               (lwip_ntohl(ip4_addr_get_u32(netif_ip4_addr(n))) == dest || broadcast_on(dest, n));
    };
    if (accepts(input)) {
        return input;
    }
    netif *n;
    NETIF_FOREACH(n) {
        if (n != input && accepts(n)) {
            return n;
        }
    }
    return nullptr;
}

// Destination unreachable, fragmentation needed, with the output interface's MTU as the next
// hop's (RFC 1191), so the sender learns the path's MTU at once; otherwise as lwIP's own
// errors: the datagram's header and its first 8 bytes, sent back to its source.
void icmp_fragmentation_needed(pbuf *p, u16 next_hop_mtu) {
    const u8 *ip = static_cast<const u8 *>(p->payload);
    const u16 quoted = static_cast<u16>(LWIP_MIN(p->tot_len, (ip[0] & 0x0F) * 4u + 8u));
    pbuf *q = pbuf_alloc(PBUF_IP, static_cast<u16_t>(8 + quoted), PBUF_RAM);
    if (q == nullptr) {
        return;
    }
    u8 *icmp = static_cast<u8 *>(q->payload);
    icmp[0] = ICMP_DUR;
    icmp[1] = ICMP_DUR_FRAG;
    be16_put(icmp + 2, 0);
    be16_put(icmp + 4, 0);
    be16_put(icmp + 6, next_hop_mtu);
    pbuf_copy_partial(p, icmp + 8, quoted, 0);
    const ip4_addr_t source = lwip_address(be32_get(ip + 12));
    netif *back = net_route(be32_get(ip + 12));
    if (back != nullptr) {
        const u16 sum = inet_chksum(icmp, q->len);
        std::memcpy(icmp + 2, &sum, sizeof sum);  // already in network order
        ip4_output_if(q, nullptr, &source, ICMP_TTL, 0, PROTO_ICMP, back);
    }
    pbuf_free(q);
}

// Steps of a router for a packet that is not for the radio (or was translated for an inside
// host). Consumes the packet.
int forward(pbuf *p, netif *input) {
    u8 *ip = static_cast<u8 *>(p->payload);
    const u32 dest = be32_get(ip + 16);
    const bool icmp = ip[9] == PROTO_ICMP;
    if (ip_forward_get() == 0 || broadcast_on(dest, input)) {
        return drop(p);
    }
    netif *out = net_route(dest);
    if (out == nullptr || out == input) {
        if (!multicast(dest) && !icmp) {
            icmp_dest_unreach(p, ICMP_DUR_NET);
        }
        return drop(p);
    }
    if (ip[8] <= 1) {
        if (!icmp) {
            icmp_time_exceeded(p, ICMP_TE_TTL);
        }
        return drop(p);
    }
    const u16 total = be16_get(ip + 2);
    if (out->mtu != 0 && total > out->mtu && (be16_get(ip + 6) & IP_FLAG_DF) != 0) {
        icmp_fragmentation_needed(p, out->mtu);
        return drop(p);
    }
    // TTL - 1: the checksum gains 0x0100, with the end-around carry.
    ip[8] = static_cast<u8>(ip[8] - 1);
    const u16 sum = be16_get(ip + 10);
    be16_put(ip + 10, static_cast<u16>(sum >= 0xFEFF ? sum + 0x100 + 1 : sum + 0x100));
    ipnat_output_trans(p, out);
    const ip4_addr_t next = lwip_address(dest);
    out->output(out, p, &next);
    ++g_counters.forwarded;
    pbuf_free(p);
    return 1;
}

}  // namespace

void net_set_ping_reply(u8 enable) { g_echo = enable != 0 ? 1 : 0; }
u8 net_ping_reply(void) { return g_echo; }
NetHookCounters net_hook_counters(void) { return g_counters; }

netif *net_route(u32 dest) {
    const ip4_addr_t d = lwip_address(dest);
    netif *n = matching_link(d);
    if (n != nullptr) {
        return n;
    }
    if (netif_default != nullptr && usable(netif_default) && !ip4_addr_isloopback(&d)) {
        return netif_default;
    }
    return nullptr;
}

// The stack's own search takes the first link whose network holds the destination; the hook
// gives it the radio's choice first (the longest matching network). Asked without a source,
// after the stack's search found nothing, it leaves the choice to the default link.
extern "C" netif *lwip_hook_ip4_route_src(const ip4_addr_t *src, const ip4_addr_t *dest) {
    return src == nullptr ? nullptr : matching_link(*dest);
}

extern "C" int lwip_hook_ip4_input(pbuf *p, netif *input) {
    if (p->len < IP_HLEN) {
        return drop(p);
    }
    u8 *ip = static_cast<u8 *>(p->payload);
    const u32 header = (ip[0] & 0x0Fu) * 4u;
    const u16 total = be16_get(ip + 2);
    if ((ip[0] >> 4) != 4 || header < IP_HLEN || header > p->len || total < header ||
        total > p->tot_len || inet_chksum(ip, static_cast<u16_t>(header)) != 0) {
        return drop(p);
    }
    pbuf_realloc(p, total);
    const u32 src = be32_get(ip + 12);
    const u32 dest = be32_get(ip + 16);
    netif *for_us = destination_interface(dest, input);
    if (broadcast_on(src, input) || multicast(src)) {
        return drop(p);
    }
    if (for_us != nullptr) {
        if (ipnat_input_trans(p, input) != 0) {
            ++g_counters.translated_in;
            return forward(p, input);
        }
        // An echo request while the echo flag is off is not answered (a fragment is dropped
        // by the stack's own input: there is no reassembly).
        if (ip[9] == PROTO_ICMP && g_echo == 0 && (be16_get(ip + 6) & IP_FRAGMENT_BITS) == 0 &&
            p->len >= header + 1 && ip[header] == 8) {
            ++g_counters.echo_refused;
            pbuf_free(p);
            return 1;
        }
        return 0;  // the stack delivers it
    }
    return forward(p, input);
}

// Forwarding is decided in the input hook; the stack never reaches its own forwarding.
extern "C" int lwip_hook_ip4_canforward(pbuf *, u32_t) { return -1; }

