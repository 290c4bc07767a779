// sockets/ip_nat.cpp: address translation of the translated interfaces' TCP, UDP and ICMP.
#include "sockets/ip_nat.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "sockets/net_socket_internal.h"
#include "lwip/inet_chksum.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "platform/byteorder.h"

namespace {

constexpr u8 PROTO_ICMP = 1;
constexpr u8 PROTO_TCP = 6;
constexpr u8 PROTO_UDP = 17;
constexpr u32 IP_MIN_HEADER = 20;
constexpr u32 TCP_MIN_HEADER = 20;
constexpr u32 UDP_HEADER = 8;
constexpr u32 ICMP_HEADER = 8;
constexpr u32 IP_CHECKSUM = 10;
constexpr u32 IP_SOURCE = 12;
constexpr u32 IP_DEST = 16;
constexpr u32 TCP_CHECKSUM = 16;
constexpr u32 UDP_CHECKSUM = 6;

NatInterface *g_list;

// ---- Checksums (RFC 1624, eqn. 3: HC' = ~(~HC + ~m + m')) ------------------------------------

void adjust16(u8 *checksum, u16 before, u16 after) {
    u32 sum = (~be16_get(checksum) & 0xFFFFu) + (~before & 0xFFFFu) + after;
    sum = (sum & 0xFFFFu) + (sum >> 16);
    sum = (sum & 0xFFFFu) + (sum >> 16);
    be16_put(checksum, static_cast<u16>(~sum & 0xFFFFu));
}

void adjust32(u8 *checksum, u32 before, u32 after) {
    adjust16(checksum, static_cast<u16>(before >> 16), static_cast<u16>(after >> 16));
    adjust16(checksum, static_cast<u16>(before), static_cast<u16>(after));
}

// The transport checksum of a segment or datagram for a changed address (pseudo-header) and
// port. A UDP datagram sent without checksum keeps none; a UDP result of 0 is sent as 0xFFFF.
void adjust_transport(u8 proto, u8 *checksum, u32 address_before, u32 address_after,
                      u16 port_before, u16 port_after) {
    if (checksum == nullptr) {
        return;
    }
    if (proto == PROTO_UDP && be16_get(checksum) == 0) {
        return;
    }
    adjust32(checksum, address_before, address_after);
    adjust16(checksum, port_before, port_after);
    if (proto == PROTO_UDP && be16_get(checksum) == 0) {
        be16_put(checksum, 0xFFFF);
    }
}

void set_ip_address(u8 *ip, u32 offset, u32 address) {
    adjust32(ip + IP_CHECKSUM, be32_get(ip + offset), address);
    be32_put(ip + offset, address);
}

// ---- Packet view ------------------------------------------------------------------------------

// An IPv4 packet whose header and the bytes after it lie in one run (the first segment, or an
// embedded packet of an ICMP error).
struct View {
    u8 *ip;
    u32 header;   // IHL * 4
    u8 proto;
    u8 *l4;
    u32 l4_len;   // bytes of the run after the header
};

bool view_of(u8 *ip, u32 length, View *v) {
    if (length < IP_MIN_HEADER || (ip[0] >> 4) != 4) {
        return false;
    }
    const u32 header = (ip[0] & 0x0Fu) * 4u;
    if (header < IP_MIN_HEADER || header > length) {
        return false;
    }
    *v = View{ip, header, ip[9], ip + header, length - header};
    return true;
}

bool packet_view(pbuf *p, View *v) {
    return p != nullptr && view_of(static_cast<u8 *>(p->payload), p->len, v);
}

u32 transport_min(u8 proto) {
    switch (proto) {
    case PROTO_TCP: return TCP_MIN_HEADER;
    case PROTO_UDP: return UDP_HEADER;
    case PROTO_ICMP: return ICMP_HEADER;
    default: return 0;
    }
}

// The transport checksum field when it lies inside the run, else null.
u8 *checksum_field(const View &v) {
    const u32 at = v.proto == PROTO_TCP ? TCP_CHECKSUM : UDP_CHECKSUM;
    return v.l4_len >= at + 2 ? v.l4 + at : nullptr;
}

bool is_icmp_error(u8 type) { return type == 3 || type == 4 || type == 11 || type == 12; }

NatInterface *record_of(const netif *n) {
    for (NatInterface *r = g_list; r != nullptr; r = r->next) {
        if (r->interface == n) {
            return r;
        }
    }
    return nullptr;
}

u32 interface_address(const NatInterface *r) {
    return lwip_ntohl(ip4_addr_get_u32(netif_ip4_addr(r->interface)));
}

NatEntry *table_of(NatInterface *r, u8 proto) { return proto == PROTO_TCP ? r->tcp : r->udp; }

bool is_static(const NatEntry &e) { return e.lifetime == NAT_STATIC_LIFETIME; }
void touch(NatEntry &e) {
    if (!is_static(e)) {
        e.lifetime = NAT_DYNAMIC_LIFETIME;
    }
}

// The ICMP checksum computed again over the whole message (the chain after the IP header).
void icmp_checksum_again(pbuf *p, const View &v) {
    be16_put(v.l4 + 2, 0);
    if (pbuf_remove_header(p, v.header) != 0) {
        return;
    }
    const u16 sum = inet_chksum_pbuf(p);
    pbuf_add_header(p, v.header);
    std::memcpy(v.l4 + 2, &sum, 2);  // inet_chksum_pbuf answers in network order
}

// ---- Outgoing ---------------------------------------------------------------------------------

NatEntry *outgoing_entry(NatInterface *r, const View &v) {
    NatEntry *table = table_of(r, v.proto);
    const u32 src = be32_get(v.ip + IP_SOURCE);
    const u32 dst = be32_get(v.ip + IP_DEST);
    const u16 sport = be16_get(v.l4);
    const u16 dport = be16_get(v.l4 + 2);
    NatEntry *candidate = nullptr;
    u32 i = 0;
    for (; i < NAT_ENTRIES; ++i) {
        NatEntry &e = table[i];
        if (e.lifetime == 0) {
            break;
        }
        if (e.inside_address == src && e.inside_port == sport &&
            (e.remote_address == 0 || (e.remote_address == dst && e.remote_port == dport))) {
            touch(e);
            return &e;
        }
        // The dynamic entry with the smallest lifetime, the later index winning ties.
        if (!is_static(e) && (candidate == nullptr || e.lifetime <= candidate->lifetime)) {
            candidate = &e;
        }
    }
    NatEntry *e = i < NAT_ENTRIES ? &table[i] : candidate;
    if (e == nullptr) {
        return nullptr;  // all static
    }
    const u32 index = static_cast<u32>(e - table);
    *e = NatEntry{NAT_DYNAMIC_LIFETIME, src, dst, static_cast<u16>(NAT_FIRST_PORT + index), sport,
                  dport};
    return e;
}

int output_transport(NatInterface *r, const View &v) {
    NatEntry *e = outgoing_entry(r, v);
    if (e == nullptr) {
        return 0;
    }
    const u32 outside = interface_address(r);
    const u32 src = be32_get(v.ip + IP_SOURCE);
    const u16 sport = be16_get(v.l4);
    adjust_transport(v.proto, checksum_field(v), src, outside, sport, e->outside_port);
    be16_put(v.l4, e->outside_port);
    set_ip_address(v.ip, IP_SOURCE, outside);
    return 1;
}

int output_echo(NatInterface *r, const View &v) {
    NatEchoEntry *e;
    if (r->echo[0].lifetime == 0) {
        e = &r->echo[0];
    } else if (r->echo[1].lifetime == 0) {
        e = &r->echo[1];
    } else {
        e = r->echo[1].lifetime < r->echo[0].lifetime ? &r->echo[1] : &r->echo[0];
    }
    *e = NatEchoEntry{NAT_DYNAMIC_LIFETIME, be32_get(v.ip + IP_SOURCE), be32_get(v.ip + IP_DEST),
                      be16_get(v.l4 + 4), be16_get(v.l4 + 6)};
    set_ip_address(v.ip, IP_SOURCE, interface_address(r));
    return 1;
}

// An inside host reports an error about a packet it received through the translation: the
// embedded packet went from the remote peer to the inside host's address and port; it becomes
// the packet the peer sent, to the interface's address and the outside port.
int output_error(pbuf *p, NatInterface *r, const View &v) {
    View inner;
    if (v.l4_len < ICMP_HEADER || !view_of(v.l4 + ICMP_HEADER, v.l4_len - ICMP_HEADER, &inner) ||
        (inner.proto != PROTO_TCP && inner.proto != PROTO_UDP) || inner.l4_len < 4) {
        return 0;
    }
    const u32 remote = be32_get(inner.ip + IP_SOURCE);
    const u16 inside_port = be16_get(inner.l4 + 2);
    NatEntry *table = table_of(r, inner.proto);
    NatEntry *e = nullptr;
    for (u32 i = 0; i < NAT_ENTRIES && e == nullptr; ++i) {
        NatEntry &c = table[i];
        if (c.lifetime != 0 && (c.remote_address == 0 ||
                                (c.remote_address == remote && c.inside_port == inside_port))) {
            e = &c;
        }
    }
    if (e == nullptr) {
        return 0;
    }
    const u32 outside = interface_address(r);
    const u32 inside = be32_get(inner.ip + IP_DEST);
    adjust_transport(inner.proto, checksum_field(inner), inside, outside, inside_port,
                     e->outside_port);
    be16_put(inner.l4 + 2, e->outside_port);
    set_ip_address(inner.ip, IP_DEST, outside);
    set_ip_address(v.ip, IP_SOURCE, outside);
    icmp_checksum_again(p, v);
    return 1;
}

// ---- Incoming ---------------------------------------------------------------------------------

int input_transport(NatInterface *r, const View &v) {
    NatEntry *table = table_of(r, v.proto);
    const u32 src = be32_get(v.ip + IP_SOURCE);
    const u16 sport = be16_get(v.l4);
    const u16 dport = be16_get(v.l4 + 2);
    for (u32 i = 0; i < NAT_ENTRIES; ++i) {
        NatEntry &e = table[i];
        if (e.lifetime == 0 || e.outside_port != dport ||
            (e.remote_address != 0 && e.remote_address != src)) {
            continue;
        }
        touch(e);
        e.remote_port = sport;
        const u32 dst = be32_get(v.ip + IP_DEST);
        adjust_transport(v.proto, checksum_field(v), dst, e.inside_address, dport, e.inside_port);
        be16_put(v.l4 + 2, e.inside_port);
        set_ip_address(v.ip, IP_DEST, e.inside_address);
        return 1;
    }
    return 0;
}

int input_echo_reply(NatInterface *r, const View &v) {
    const u32 src = be32_get(v.ip + IP_SOURCE);
    const u16 id = be16_get(v.l4 + 4);
    const u16 seq = be16_get(v.l4 + 6);
    for (NatEchoEntry &e : r->echo) {
        if (e.lifetime != 0 && e.remote_address == src && e.identifier == id &&
            e.sequence == seq) {
            e.lifetime = 0;
            set_ip_address(v.ip, IP_DEST, e.inside_address);
            return 1;
        }
    }
    return 0;
}

// An error about a packet the radio sent out translated: the embedded packet goes back to the
// inside host's address and port.
int input_error(pbuf *p, NatInterface *r, const View &v) {
    View inner;
    if (v.l4_len < ICMP_HEADER || !view_of(v.l4 + ICMP_HEADER, v.l4_len - ICMP_HEADER, &inner)) {
        return 0;
    }
    const u32 outside = interface_address(r);
    u32 inside = 0;
    if (inner.proto == PROTO_TCP || inner.proto == PROTO_UDP) {
        if (inner.l4_len < 4) {
            return 0;
        }
        const u32 esrc = be32_get(inner.ip + IP_SOURCE);
        const u32 edst = be32_get(inner.ip + IP_DEST);
        const u16 esport = be16_get(inner.l4);
        const u16 edport = be16_get(inner.l4 + 2);
        NatEntry *table = table_of(r, inner.proto);
        NatEntry *e = nullptr;
        for (u32 i = 0; i < NAT_ENTRIES && e == nullptr; ++i) {
            NatEntry &c = table[i];
            if (c.lifetime != 0 && esrc == outside && esport == c.outside_port &&
                (c.remote_address == 0 ||
                 (c.remote_address == edst && edport == c.remote_port))) {
                e = &c;
            }
        }
        if (e == nullptr) {
            return 0;
        }
        touch(*e);
        inside = e->inside_address;
        adjust_transport(inner.proto, checksum_field(inner), esrc, inside, esport,
                         e->inside_port);
        be16_put(inner.l4, e->inside_port);
        set_ip_address(inner.ip, IP_SOURCE, inside);
    } else if (inner.proto == PROTO_ICMP && inner.l4_len >= ICMP_HEADER &&
               inner.l4[0] == 8) {
        const u32 edst = be32_get(inner.ip + IP_DEST);
        const u16 id = be16_get(inner.l4 + 4);
        const u16 seq = be16_get(inner.l4 + 6);
        NatEchoEntry *e = nullptr;
        for (NatEchoEntry &c : r->echo) {
            if (e == nullptr && c.lifetime != 0 && c.remote_address == edst &&
                c.identifier == id && c.sequence == seq) {
                e = &c;
            }
        }
        if (e == nullptr) {
            return 0;
        }
        e->lifetime = 0;
        inside = e->inside_address;
        set_ip_address(inner.ip, IP_SOURCE, inside);
    } else {
        return 0;
    }
    icmp_checksum_again(p, v);
    set_ip_address(v.ip, IP_DEST, inside);
    return 1;
}

s32 add_static(netif *interface, u16 outside_port, u32 protocol, u16 inside_port,
               const u32 *inside_address) {
    NatInterface *r = record_of(interface);
    if (interface == nullptr || r == nullptr) {
        return NAT_ERR_VAL;
    }
    NatEntry *table = protocol == NAT_PROTO_TCP ? r->tcp : r->udp;
    for (u32 i = 0; i < NAT_ENTRIES; ++i) {
        NatEntry &e = table[i];
        if (e.lifetime != 0) {
            if (e.outside_port == outside_port) {
                return NAT_ERR_USE;
            }
            continue;
        }
        e = NatEntry{NAT_STATIC_LIFETIME, inside_address != nullptr ? *inside_address : 0, 0,
                     outside_port, inside_port, 0};
        return NAT_OK;
    }
    return NAT_ERR_MEM;
}

}  // namespace

s32 nat_add_interface(netif *interface, u32 word) {
    if (interface == nullptr) {
        return NAT_ERR_VAL;
    }
    if (record_of(interface) != nullptr) {
        return NAT_ERR_USE;
    }
    auto *r = static_cast<NatInterface *>(net_heap_alloc(sizeof(NatInterface)));
    std::memset(r, 0, sizeof *r);
    r->interface = interface;
    r->word = word;
    NatInterface **tail = &g_list;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = r;
    return NAT_OK;
}

void nat_remove_interface(netif *interface) {
    NatInterface **link = &g_list;
    while (*link != nullptr && (*link)->interface != interface) {
        link = &(*link)->next;
    }
    NatInterface *r = *link;
    if (r == nullptr) {
        return;
    }
    *link = r->next;
    std::memset(r, 0, sizeof *r);
    net_heap_free(r);
}

s32 ipnat_add_static_tcp_entry(netif *interface, u16 outside_port, u32 protocol, u16 inside_port,
                               const u32 *inside_address) {
    return add_static(interface, outside_port, protocol, inside_port, inside_address);
}

s32 ipnat_add_static_udp_entry(netif *interface, u16 outside_port, u32 protocol, u16 inside_port,
                               const u32 *inside_address) {
    return add_static(interface, outside_port, protocol, inside_port, inside_address);
}

int ipnat_input_trans(pbuf *p, netif *input) {
    NatInterface *r = record_of(input);
    View v;
    if (r == nullptr || !packet_view(p, &v) || transport_min(v.proto) == 0 ||
        v.l4_len < transport_min(v.proto)) {
        return 0;
    }
    if (v.proto != PROTO_ICMP) {
        return input_transport(r, v);
    }
    const u8 type = v.l4[0];
    if (type == 0) {
        return input_echo_reply(r, v);
    }
    return is_icmp_error(type) ? input_error(p, r, v) : 0;
}

int ipnat_output_trans(pbuf *p, netif *output) {
    NatInterface *r = record_of(output);
    View v;
    if (r == nullptr || !packet_view(p, &v) || transport_min(v.proto) == 0 ||
        v.l4_len < transport_min(v.proto)) {
        return 0;
    }
    if (v.proto != PROTO_ICMP) {
        return output_transport(r, v);
    }
    const u8 type = v.l4[0];
    if (type == 8) {
        return output_echo(r, v);
    }
    return is_icmp_error(type) ? output_error(p, r, v) : 0;
}

const NatInterface *nat_record_of(const netif *interface) { return record_of(interface); }
