// sockets/net_test_peers.cpp: the far side of the stack for tests.
//
// net_test_add_address gives the stack a test link: an interface that carries the address (a /24
// network) and hands what the radio sends out of it to the test: UDP datagrams are kept for
// net_test_take_datagram, and packets for a TCP peer go to the peer's own interface. A TCP peer
// is an lwIP connection of its own, bound to its address on an interface that is up but has no
// link (so the stack never routes through it, yet accepts what arrives for it). Datagrams from
// the test enter the test link as packets from the network.
//
// Everything here runs in the test's controller while the kernel is idle, or in task 10 inside
// the stack's own processing.
#include <cstring>
#include <new>

#include "hooks/fatal.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/prot/ip4.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "sockets/net_socket.h"
#include "sockets/net_socket_internal.h"

namespace {

constexpr u32 TEST_LINKS = 4;
constexpr u32 TEST_PEER_ADDRESSES = 8;
constexpr u32 TEST_PEERS = NET_SOCKET_MAX;
constexpr u16 TEST_MTU = 1500;
constexpr u32 IP_HEADER_BYTES = 20;
constexpr u32 UDP_HEADER_BYTES = 8;
constexpr u8 PROTO_UDP = 17;
constexpr u8 PROTO_UDPLITE = 136;

netif g_links[TEST_LINKS];
u32 g_link_count;
netif g_peer_ifs[TEST_PEER_ADDRESSES];
u32 g_peer_if_count;

struct TestPeer {
    tcp_pcb *pcb;
    u8 radio_socket;     // the radio's end of the connection
    u32 pending;         // bytes received and not yet acknowledged to the stack
    u32 held;            // bytes kept for net_test_take_written
    u8 bytes[NET_TEST_CAPTURE_BYTES];
};
TestPeer g_peers[TEST_PEERS];

struct Captured {
    NetTestDatagram head;
    u8 *data;            // checked-heap copy of the payload
};
Captured g_datagrams[NET_TEST_DATAGRAMS];
u32 g_datagram_count;

ip4_addr_t ip4(u32 address) {
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(address));
    return a;
}
u32 from_ip4(const ip4_addr_t *a) { return lwip_ntohl(ip4_addr_get_u32(a)); }

u16 read16(const u8 *p) { return static_cast<u16>(p[0] << 8 | p[1]); }
void write16(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
void write32(u8 *p, u32 v) {
    write16(p, v >> 16);
    write16(p + 2, v);
}

// A buffer over checked-heap memory, freed with its last reference: test data of any size,
// beyond what the stack's own heap holds.
void test_pbuf_free(pbuf *p) { net_heap_free(p); }
pbuf *test_pbuf(u16 length) {
    constexpr size_t head = (sizeof(pbuf_custom) + 15) & ~size_t{15};
    u8 *block = static_cast<u8 *>(net_heap_alloc(head + length + 1));
    auto *custom = new (block) pbuf_custom{};
    custom->custom_free_function = test_pbuf_free;
    return pbuf_alloced_custom(PBUF_RAW, length, PBUF_REF, custom, block + head,
                               static_cast<u16>(length + 1));
}

u8 socket_bound_at(u16 port, bool tcp) {
    for (u8 s = 0; s < NET_SOCKET_MAX; ++s) {
        const NetSocketEntry *e = net_socket_entry(s);
        if (e->pcb == nullptr || (e->kind == NET_SOCKET_TCP) != tcp) {
            continue;
        }
        const u16 local = tcp ? static_cast<tcp_pcb *>(e->pcb)->local_port
                              : static_cast<udp_pcb *>(e->pcb)->local_port;
        if (local == port && (!tcp || e->listening)) {
            return s;
        }
    }
    return NET_SOCKET_NONE;
}

netif *peer_if_of(u32 address) {
    for (u32 i = 0; i < g_peer_if_count; ++i) {
        if (from_ip4(netif_ip4_addr(&g_peer_ifs[i])) == address) {
            return &g_peer_ifs[i];
        }
    }
    return nullptr;
}

// What the radio sends out of a test link: datagrams are kept, TCP goes to its peer.
err_t test_link_output(netif *, pbuf *p, const ip4_addr_t *) {
    u8 packet[TEST_MTU];
    const u16 n = pbuf_copy_partial(p, packet, sizeof packet, 0);
    if (n < IP_HEADER_BYTES) {
        return ERR_OK;
    }
    const u32 ihl = (packet[0] & 0x0Fu) * 4u;
    const u8 proto = packet[9];
    const u32 dst = static_cast<u32>(read16(packet + 16) << 16 | read16(packet + 18));
    if ((proto == PROTO_UDP || proto == PROTO_UDPLITE) && n >= ihl + UDP_HEADER_BYTES) {
        if (g_datagram_count < NET_TEST_DATAGRAMS) {
            const u8 *udp = packet + ihl;
            const u16 len = static_cast<u16>(n - ihl - UDP_HEADER_BYTES);
            Captured &c = g_datagrams[g_datagram_count++];
            c.head = {socket_bound_at(read16(udp), false), dst, read16(udp + 2), len};
            c.data = static_cast<u8 *>(net_heap_alloc(len != 0 ? len : 1u));
            std::memcpy(c.data, udp + UDP_HEADER_BYTES, len);
        }
        return ERR_OK;
    }
    if (netif *peer = peer_if_of(dst)) {
        netif_loop_output(peer, p);  // copies; delivered by the next loopback run
    }
    return ERR_OK;
}

err_t test_link_init(netif *n) {
    n->name[0] = 't';
    n->name[1] = 'l';
    n->mtu = TEST_MTU;
    n->output = test_link_output;
    n->flags = NETIF_FLAG_BROADCAST;
    return ERR_OK;
}

err_t peer_if_output(netif *, pbuf *, const ip4_addr_t *) { return ERR_OK; }  // never routed
err_t peer_if_init(netif *n) {
    n->name[0] = 't';
    n->name[1] = 'p';
    n->mtu = TEST_MTU;
    n->output = peer_if_output;
    return ERR_OK;
}

netif *peer_if_for(u32 address) {
    if (netif *n = peer_if_of(address)) {
        return n;
    }
    if (g_peer_if_count == TEST_PEER_ADDRESSES) {
        fatal(address, 0, SYS_HERE());
    }
    netif *n = &g_peer_ifs[g_peer_if_count++];
    const ip4_addr_t a = ip4(address);
    const ip4_addr_t mask = ip4(0xFFFFFFFFu);
    const ip4_addr_t gw = ip4(0);
    netif_add(n, &a, &mask, &gw, nullptr, peer_if_init, ip_input);
    netif_set_up(n);  // no link: the stack accepts packets for it but never routes through it
    return n;
}

// The address a peer reaches the radio's socket at.
u32 radio_address_of(const ip_addr_t *local) {
    if (!ip_addr_isany(local)) {
        return lwip_ntohl(ip4_addr_get_u32(local));
    }
    return g_link_count != 0 ? from_ip4(netif_ip4_addr(&g_links[0])) : 0x7F000001u;
}

netif *input_if_for(u32 address) {
    for (u32 i = 0; i < g_link_count; ++i) {
        if (from_ip4(netif_ip4_addr(&g_links[i])) == address) {
            return &g_links[i];
        }
    }
    return g_link_count != 0 ? &g_links[0] : netif_list;
}

TestPeer *peer_of(u8 radio_socket) {
    for (TestPeer &p : g_peers) {
        if (p.radio_socket == radio_socket && (p.pcb != nullptr || p.held != 0)) {
            return &p;
        }
    }
    return nullptr;
}

err_t peer_recv(void *arg, tcp_pcb *pcb, pbuf *p, err_t) {
    auto *peer = static_cast<TestPeer *>(arg);
    if (p == nullptr) {  // the radio closed: the peer closes its side too
        tcp_arg(pcb, nullptr);
        tcp_recv(pcb, nullptr);
        tcp_err(pcb, nullptr);
        if (tcp_close(pcb) != ERR_OK) {
            tcp_abort(pcb);
            peer->pcb = nullptr;
            return ERR_ABRT;
        }
        peer->pcb = nullptr;
        return ERR_OK;
    }
    const u32 room = NET_TEST_CAPTURE_BYTES - peer->held;
    const u32 n = p->tot_len < room ? p->tot_len : room;
    pbuf_copy_partial(p, peer->bytes + peer->held, static_cast<u16>(n), 0);
    peer->held += n;
    peer->pending += p->tot_len;
    pbuf_free(p);
    return ERR_OK;
}

void peer_err(void *arg, err_t) { static_cast<TestPeer *>(arg)->pcb = nullptr; }

void peer_drop(TestPeer &peer) {
    if (peer.pcb != nullptr) {
        tcp_arg(peer.pcb, nullptr);
        tcp_recv(peer.pcb, nullptr);
        tcp_err(peer.pcb, nullptr);
        if (tcp_close(peer.pcb) != ERR_OK) {
            tcp_abort(peer.pcb);
        }
        peer.pcb = nullptr;
    }
}

}  // namespace

void net_test_add_address(u32 address) {
    for (u32 i = 0; i < g_link_count; ++i) {
        if (from_ip4(netif_ip4_addr(&g_links[i])) == address) {
            return;
        }
    }
    if (g_link_count == TEST_LINKS) {
        fatal(address, 0, SYS_HERE());
    }
    netif *n = &g_links[g_link_count++];
    const ip4_addr_t a = ip4(address);
    const ip4_addr_t mask = ip4(0xFFFFFF00u);
    const ip4_addr_t gw = ip4(0);
    netif_add(n, &a, &mask, &gw, nullptr, test_link_init, ip_input);
    netif_set_up(n);
    netif_set_link_up(n);
}

u8 net_test_connect(u16 local_port, u32 remote_address, u16 remote_port) {
    const u8 listening = socket_bound_at(local_port, true);
    TestPeer *peer = nullptr;
    for (TestPeer &p : g_peers) {
        if (p.pcb == nullptr) {
            peer = &p;
            break;
        }
    }
    if (listening == NET_SOCKET_NONE || peer == nullptr) {
        return NET_SOCKET_NONE;
    }
    peer_if_for(remote_address);
    tcp_pcb *pcb = tcp_new();
    const ip_addr_t from = IPADDR4_INIT(lwip_htonl(remote_address));
    if (pcb == nullptr) {
        return NET_SOCKET_NONE;
    }
    if (tcp_bind(pcb, &from, remote_port) != ERR_OK) {
        tcp_abort(pcb);
        return NET_SOCKET_NONE;
    }
    *peer = TestPeer{pcb, NET_SOCKET_NONE, 0, 0, {}};
    tcp_arg(pcb, peer);
    tcp_recv(pcb, peer_recv);
    tcp_err(pcb, peer_err);
    tcp_nagle_disable(pcb);  // what the test sends goes at once
    const auto *l = static_cast<tcp_pcb *>(net_socket_entry(listening)->pcb);
    const ip_addr_t to = IPADDR4_INIT(lwip_htonl(radio_address_of(&l->local_ip)));
    tcp_connect(pcb, &to, local_port, nullptr);
    net_stack_poll();
    for (u8 s = 0; s < NET_SOCKET_MAX; ++s) {
        const NetSocketEntry *e = net_socket_entry(s);
        if (e->kind != NET_SOCKET_TCP || e->listening || e->pcb == nullptr) {
            continue;
        }
        const auto *c = static_cast<const tcp_pcb *>(e->pcb);
        if (c->remote_port == remote_port && from_ip4(ip_2_ip4(&c->remote_ip)) == remote_address) {
            peer->radio_socket = s;
            return s;
        }
    }
    peer_drop(*peer);
    return NET_SOCKET_NONE;
}

void net_test_send(u8 socket, const void *data, u16 length) {
    TestPeer *peer = peer_of(socket);
    if (peer == nullptr || peer->pcb == nullptr) {
        return;
    }
    tcp_write(peer->pcb, data, length, TCP_WRITE_FLAG_COPY);
    tcp_output(peer->pcb);
    net_stack_poll();
}

void net_test_receive(u8 socket, const void *data, u16 length, u32 address, u16 port) {
    const NetSocketEntry *e = net_socket_entry(socket);
    if (e == nullptr || e->kind == NET_SOCKET_FREE) {
        return;
    }
    TestPeer *peer = e->kind == NET_SOCKET_TCP ? peer_of(socket) : nullptr;
    if (data == nullptr && peer != nullptr && peer->pcb != nullptr) {
        peer_drop(*peer);  // the peer closes its side: the radio hears it from the stack
        net_stack_poll();
        return;
    }
    NetBuf *b = nullptr;
    if (data != nullptr) {
        pbuf *p = test_pbuf(length);
        pbuf_take(p, data, length);
        b = reinterpret_cast<NetBuf *>(p);
    }
    net_socket_deliver_receive(socket, b, address, port);
}

bool net_test_datagram(u16 local_port, u32 source_address, u16 source_port, const void *data,
                       u16 length) {
    const u8 s = socket_bound_at(local_port, false);
    if (s == NET_SOCKET_NONE) {
        return false;
    }
    const u32 to = radio_address_of(&static_cast<udp_pcb *>(net_socket_entry(s)->pcb)->local_ip);
    const u16 total = static_cast<u16>(IP_HEADER_BYTES + UDP_HEADER_BYTES + length);
    pbuf *p = test_pbuf(total);
    u8 *h = static_cast<u8 *>(p->payload);
    std::memset(h, 0, IP_HEADER_BYTES + UDP_HEADER_BYTES);
    h[0] = 0x45;
    write16(h + 2, total);
    h[8] = 64;
    h[9] = PROTO_UDP;
    write32(h + 12, source_address);
    write32(h + 16, to);
    u32 sum = 0;
    for (u32 i = 0; i < IP_HEADER_BYTES; i += 2) {
        sum += read16(h + i);
    }
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    write16(h + 10, ~sum & 0xFFFF);
    u8 *udp = h + IP_HEADER_BYTES;
    write16(udp, source_port);
    write16(udp + 2, local_port);
    write16(udp + 4, UDP_HEADER_BYTES + length);  // checksum 0: none
    std::memcpy(udp + UDP_HEADER_BYTES, data, length);
    netif *in = input_if_for(to);
    in->input(p, in);
    net_stack_poll();
    return true;
}

void net_test_status(u8 socket, u32 code) {
    net_socket_deliver_write(socket, 0, code);
    net_stack_poll();
}

void net_test_error(u8 socket, u32 code) {
    NetSocketEntry *e = net_socket_entry(socket);
    if (e == nullptr || e->kind == NET_SOCKET_FREE) {
        return;
    }
    const bool ends = code == NET_ERR_ABORTED || code == NET_ERR_RESET || code == NET_ERR_CLOSED;
    if (ends && e->kind == NET_SOCKET_TCP && !e->listening && e->pcb != nullptr) {
        auto *pcb = static_cast<tcp_pcb *>(e->pcb);
        tcp_arg(pcb, nullptr);
        tcp_recv(pcb, nullptr);
        tcp_sent(pcb, nullptr);
        tcp_err(pcb, nullptr);
        tcp_abort(pcb);  // the peer gets a reset
        e->pcb = nullptr;
    }
    net_socket_deliver_error(socket, code);
    net_stack_poll();
}

u32 net_test_take_written(u8 socket, u8 *out, u32 max) {
    TestPeer *peer = peer_of(socket);
    if (peer == nullptr) {
        return 0;
    }
    const u32 n = peer->held < max ? peer->held : max;
    std::memcpy(out, peer->bytes, n);
    std::memmove(peer->bytes, peer->bytes + n, peer->held - n);
    peer->held -= n;
    return n;
}

u32 net_test_unacked(u8 socket) {
    const NetSocketEntry *e = net_socket_entry(socket);
    if (e == nullptr || e->pcb == nullptr || e->kind != NET_SOCKET_TCP || e->listening) {
        return 0;
    }
    const auto *pcb = static_cast<const tcp_pcb *>(e->pcb);
    return pcb->snd_lbb - pcb->lastack;
}

void net_test_ack(u8 socket) {
    TestPeer *peer = peer_of(socket);
    if (peer == nullptr || peer->pcb == nullptr) {
        return;
    }
    if (peer->pending != 0) {
        tcp_recved(peer->pcb, static_cast<u16>(peer->pending));
        peer->pending = 0;
    }
    tcp_ack_now(peer->pcb);
    tcp_output(peer->pcb);
    net_stack_poll();
}

u32 net_test_recved(u8 socket) {
    const NetSocketEntry *e = net_socket_entry(socket);
    return e != nullptr ? e->recved_total : 0;
}

bool net_test_take_datagram(NetTestDatagram *out, u8 *data, u16 max) {
    if (g_datagram_count == 0) {
        return false;
    }
    const Captured c = g_datagrams[0];
    std::memmove(&g_datagrams[0], &g_datagrams[1], (g_datagram_count - 1) * sizeof c);
    --g_datagram_count;
    *out = c.head;
    std::memcpy(data, c.data, c.head.length < max ? c.head.length : max);
    net_heap_free(c.data);
    return true;
}

u8 net_test_socket_at(u16 local_port) {
    const u8 udp = socket_bound_at(local_port, false);
    return udp != NET_SOCKET_NONE ? udp : socket_bound_at(local_port, true);
}

u32 net_test_udp_bound_address(u8 socket) {
    const NetSocketEntry *e = net_socket_entry(socket);
    if (e == nullptr || e->kind != NET_SOCKET_UDP || e->pcb == nullptr) {
        return 0;
    }
    return lwip_ntohl(ip4_addr_get_u32(&static_cast<udp_pcb *>(e->pcb)->local_ip));
}

bool net_test_socket_in_use(u8 socket) {
    const NetSocketEntry *e = net_socket_entry(socket);
    return e != nullptr && e->kind != NET_SOCKET_FREE;
}
