// sockets/net_link.cpp: the network links: interfaces, transmit queues, lifetimes, ICMP errors
// back to the sender, address translation and the link's own address resolution.
#include "sockets/net_link.h"

#include <cstring>

#include "BaseLibrary/ptrvector.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "sockets/net_socket_internal.h"
#include "lwip/inet_chksum.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sockets/ip_nat.h"
#include "sockets/net_socket.h"

namespace {

constexpr u32 NET_TASK = TASK_SISCM_LOW_LATENCY;
constexpr u8 CFG_ADDRESS = 1, CFG_NETMASK = 2, CFG_GATEWAY = 4, CFG_MTU = 8;
constexpr u8 CFG_ALL = CFG_ADDRESS | CFG_NETMASK | CFG_GATEWAY | CFG_MTU;
constexpr u32 RESOLVED_ENTRIES = 8;
constexpr u16 ARP_REQUEST = 1, ARP_REPLY = 2;
constexpr u32 ICMP_QUOTE = 28;  // the refused packet's IP header and 8 bytes

struct TxItem {
    u32 lifetime;
    u8 hwaddr[8];
    NetBuf *buffer;
};

struct Resolved {
    u32 address;  // 0: free
    u8 hwaddr[NET_LINK_HWADDR_MAX];
    bool known;
    NetBuf *waiting;  // one packet waiting for the answer (a copy)
};

struct Link {
    netif nif;
    u16 hw_type;
    u16 proto_type;
    u8 target_hw[NET_LINK_HWADDR_MAX];
    NetLinkOwnerFn owner;
    NetLinkHwFn ip_output;
    NetLinkHwFn resolution_output;
    u8 configured;
    bool in_use;
    bool ready;
    PtrVector *queue;
    u16 limit;
    u32 lifetime;
    Resolved table[RESOLVED_ENTRIES];
    u32 next_replace;
};

Link g_links[NET_LINKS];
Timer *g_queue_timer;

Link &link_of(u16 index) {
    if (index >= NET_LINKS) {
        fatal(index, 0, SYS_HERE());
    }
    return g_links[index];
}

u16 index_of(const Link &l) { return static_cast<u16>(&l - g_links); }

ip4_addr_t a4(u32 a) {
    ip4_addr_t x;
    ip4_addr_set_u32(&x, lwip_htonl(a));
    return x;
}
u32 host(const ip4_addr_t *a) { return lwip_ntohl(ip4_addr_get_u32(a)); }

pbuf *pb(NetBuf *b) { return reinterpret_cast<pbuf *>(b); }
NetBuf *nb(pbuf *p) { return reinterpret_cast<NetBuf *>(p); }

// ---- ICMP errors back to the sender ------------------------------------------------------------

void reject(Link &l, NetBuf *packet, u8 reason) {
    u8 quote[ICMP_QUOTE] = {};
    const u16 n = net_buf_copy_out(packet, quote, sizeof quote);
    net_buf_free(packet);
    if (n < 20) {
        return;  // no header to answer to
    }
    const u32 dest = be32_get(quote + 16);
    const u32 src = be32_get(quote + 12);
    if ((dest & 0xF0000000u) == 0xE0000000u || dest == 0xFFFFFFFFu ||
        ip4_addr_isbroadcast_u32(lwip_htonl(dest), &l.nif)) {
        return;
    }
    static const u8 kTypeCode[4][2] = {{3, 0}, {3, 1}, {4, 0}, {11, 0}};
    const u16 total = static_cast<u16>(20 + 8 + n);
    pbuf *p = pbuf_alloc(PBUF_RAW, total, PBUF_RAM);
    if (p == nullptr) {
        return;
    }
    u8 *b = static_cast<u8 *>(p->payload);
    std::memset(b, 0, total);
    b[0] = 0x45;
    be16_put(b + 2, total);
    b[8] = 255;
    b[9] = 1;
    be32_put(b + 12, host(netif_ip4_addr(&l.nif)));
    be32_put(b + 16, src);
    const u16 ipsum = inet_chksum(b, 20);
    std::memcpy(b + 10, &ipsum, 2);
    b[20] = kTypeCode[reason & 3][0];
    b[21] = kTypeCode[reason & 3][1];
    std::memcpy(b + 28, quote, n);
    const u16 icmpsum = inet_chksum(b + 20, static_cast<u16>(8 + n));
    std::memcpy(b + 22, &icmpsum, 2);
    // As if received on the link: the stack routes it back towards the sender.
    if (l.nif.input(p, &l.nif) != ERR_OK) {
        fatal(index_of(l), reason, SYS_HERE());
    }
}

void reject_copy(Link &l, pbuf *p, u8 reason) {
    if (NetBuf *copy = net_buf_copy(nb(p))) {
        reject(l, copy, reason);
    }
}

// ---- Transmit ---------------------------------------------------------------------------------

void send_item(Link &l, TxItem *item) {
    l.ready = false;
    if (l.ip_output != nullptr) {
        const NetLinkHwPacket hp = {item->buffer, item->hwaddr};
        l.ip_output(&hp);
    } else {
        l.owner(item->buffer);
    }
    net_buf_free(item->buffer);
    net_heap_free(item);
}

void queue_packet(Link &l, pbuf *p, const u8 *hw) {
    if (l.queue != nullptr && vec_count(l.queue) >= l.limit) {
        reject_copy(l, p, NET_LINK_SOURCE_QUENCH);
        return;
    }
    NetBuf *copy = net_buf_copy(nb(p));
    if (copy == nullptr) {
        evlog_record(NET_LINK_EVLOG_NO_COPY, SYS_HERE(), index_of(l), p->tot_len);
        return;
    }
    auto *item = static_cast<TxItem *>(net_heap_alloc(sizeof(TxItem)));
    std::memset(item, 0, sizeof *item);
    item->lifetime = l.lifetime;
    std::memcpy(item->hwaddr, hw, l.nif.hwaddr_len);
    item->buffer = copy;
    if (l.queue == nullptr || l.ready) {
        send_item(l, item);
    } else {
        vec_append(l.queue, item);
    }
}

void bounce_queue(Link &l) {
    if (l.queue == nullptr) {
        return;
    }
    while (auto *item = static_cast<TxItem *>(vec_pop_front(l.queue))) {
        reject(l, item->buffer, NET_LINK_NET_UNREACHABLE);
        net_heap_free(item);
    }
}

// ---- Address resolution (RFC 826 with the link's own types) ------------------------------------

void send_resolution(Link &l, u16 op, u32 target, const u8 *target_hw, const u8 *to_hw) {
    const u8 hl = l.nif.hwaddr_len;
    const u16 length = static_cast<u16>(8 + 2 * hl + 8);
    NetBuf *frame = net_buf_alloc(length);
    if (frame == nullptr) {
        return;
    }
    u8 b[8 + 2 * NET_LINK_HWADDR_MAX + 8] = {};
    be16_put(b, l.hw_type);
    be16_put(b + 2, l.proto_type);
    b[4] = hl;
    b[5] = 4;
    be16_put(b + 6, op);
    std::memcpy(b + 8, l.nif.hwaddr, hl);
    be32_put(b + 8 + hl, host(netif_ip4_addr(&l.nif)));
    std::memcpy(b + 12 + hl, target_hw, hl);
    be32_put(b + 12 + 2 * hl, target);
    net_buf_copy_in(frame, b, length);
    if (l.resolution_output != nullptr) {
        const NetLinkHwPacket hp = {frame, to_hw};
        l.resolution_output(&hp);
    }
    net_buf_free(frame);
}

Resolved *find_resolved(Link &l, u32 address) {
    for (Resolved &r : l.table) {
        if (r.address == address) {
            return &r;
        }
    }
    return nullptr;
}

Resolved *take_resolved(Link &l, u32 address) {
    if (Resolved *r = find_resolved(l, address)) {
        return r;
    }
    for (Resolved &r : l.table) {
        if (r.address == 0) {
            r.address = address;
            return &r;
        }
    }
    Resolved &r = l.table[l.next_replace++ % RESOLVED_ENTRIES];
    net_buf_free(r.waiting);
    r = Resolved{address, {}, false, nullptr};
    return &r;
}

void learn(Link &l, u32 address, const u8 *hw) {
    Resolved *r = take_resolved(l, address);
    std::memcpy(r->hwaddr, hw, l.nif.hwaddr_len);
    r->known = true;
    if (NetBuf *w = r->waiting) {
        r->waiting = nullptr;
        queue_packet(l, pb(w), r->hwaddr);
        net_buf_free(w);
    }
}

void clear_resolved(Link &l) {
    for (Resolved &r : l.table) {
        net_buf_free(r.waiting);
        r = Resolved{};
    }
}

// ---- Stack interface --------------------------------------------------------------------------

err_t link_output(netif *n, pbuf *p, const ip4_addr_t *next_hop) {
    Link &l = *static_cast<Link *>(n->state);
    if (!l.in_use || l.owner == nullptr) {
        fatal(index_of(l), 0, SYS_HERE());
    }
    if (p->tot_len > n->mtu) {
        return ERR_OK;  // oversized: dropped without a message
    }
    if (l.resolution_output != nullptr && next_hop != nullptr) {
        const u32 to = host(next_hop);
        Resolved *r = take_resolved(l, to);
        if (r->known) {
            queue_packet(l, p, r->hwaddr);
        } else {
            net_buf_free(r->waiting);
            r->waiting = net_buf_copy(nb(p));
            send_resolution(l, ARP_REQUEST, to, l.target_hw, l.target_hw);
        }
        return ERR_OK;
    }
    static const u8 kZeros[8] = {};
    queue_packet(l, p, kZeros);
    return ERR_OK;
}

err_t link_netif_init(netif *n) {
    if (n->state == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return ERR_OK;
}

// ---- Queue timer ------------------------------------------------------------------------------

bool any_queue() {
    for (const Link &l : g_links) {
        if (l.in_use && l.queue != nullptr) {
            return true;
        }
    }
    return false;
}

void queue_tick(void *) {
    for (Link &l : g_links) {
        if (!l.in_use || l.queue == nullptr || !netif_is_up(&l.nif)) {
            continue;
        }
        for (u32 i = 0; i < vec_count(l.queue);) {
            auto *item = static_cast<TxItem *>(vec_get(l.queue, i));
            if (item->lifetime == 0) {
                evlog_record(NET_LINK_EVLOG_LIFETIME_ZERO, SYS_HERE(), index_of(l), 0);
                item->lifetime = 0xFFFFFFFFu;
            }
            if (--item->lifetime == 0) {
                vec_remove(l.queue, item);
                reject(l, item->buffer, NET_LINK_TIME_EXCEEDED);
                net_heap_free(item);
                continue;
            }
            ++i;
        }
    }
}

void queue_timer_expired() { msg_post_call(NET_TASK, queue_tick); }

void stop_timer_if_idle() {
    if (g_queue_timer != nullptr && !any_queue()) {
        tmr_delete(&g_queue_timer);
    }
}

void do_tx_ready(void *payload) {
    NetLinkReady r;
    std::memcpy(&r, payload, sizeof r);
    Link &l = link_of(r.index);
    if (l.queue == nullptr || !netif_is_up(&l.nif)) {
        return;
    }
    l.ready = true;
    if (auto *item = static_cast<TxItem *>(vec_pop_front(l.queue))) {
        send_item(l, item);
    }
}

}  // namespace

void net_link_init(void) {
    for (u16 i = 0; i < NET_LINKS; ++i) {
        Link &l = g_links[i];
        std::memset(&l, 0, sizeof l);
        l.ready = true;
        l.nif.name[0] = 'I';
        l.nif.name[1] = static_cast<char>('0' + i);
    }
}

u16 net_link_add(NetLinkOwnerFn owner) {
    u16 i = 0;
    while (i < NET_LINKS && g_links[i].in_use) {
        ++i;
    }
    if (i == NET_LINKS) {
        fatal(NET_LINKS, 0, SYS_HERE());
    }
    Link &l = g_links[i];
    std::memset(&l, 0, sizeof l);
    const ip4_addr_t any = a4(0), all = a4(0xFFFFFFFF);
    if (netif_add(&l.nif, &any, &all, &any, &l, link_netif_init, ip4_input) == nullptr) {
        fatal(i, 0, SYS_HERE());
    }
    l.nif.name[0] = 'I';
    l.nif.name[1] = static_cast<char>('0' + i);
    l.nif.output = link_output;
    l.nif.flags = NETIF_FLAG_LINK_UP;  // no stack address resolution: the link resolves itself
    l.owner = owner;
    l.ready = true;
    l.in_use = true;
    return i;
}

void net_link_remove(u16 index) {
    Link &l = link_of(index);
    if (!l.in_use) {
        return;
    }
    bounce_queue(l);
    if (l.queue != nullptr) {
        vec_destroy(l.queue);
        l.queue = nullptr;
    }
    clear_resolved(l);
    nat_remove_interface(&l.nif);
    netif_remove(&l.nif);
    l.in_use = false;
    l.owner = nullptr;
    l.ready = true;
    stop_timer_if_idle();
}

void net_link_remove_all(void) {
    for (u16 i = 0; i < NET_LINKS; ++i) {
        if (g_links[i].in_use) {
            evlog_record(NET_LINK_EVLOG_REMOVED, SYS_HERE(), i, 0);
            net_link_remove(i);
        }
    }
}

void net_link_set_ipaddr(u16 index, u32 address) {
    Link &l = link_of(index);
    const ip4_addr_t a = a4(address);
    netif_set_ipaddr(&l.nif, &a);
    l.configured |= CFG_ADDRESS;
}

void net_link_set_netmask(u16 index, u32 mask) {
    Link &l = link_of(index);
    const ip4_addr_t a = a4(mask);
    netif_set_netmask(&l.nif, &a);
    l.configured |= CFG_NETMASK;
}

void net_link_set_gateway(u16 index, u32 address) {
    Link &l = link_of(index);
    const ip4_addr_t a = a4(address);
    netif_set_gw(&l.nif, &a);
    l.configured |= CFG_GATEWAY;
}

void net_link_set_mtu(u16 index, u16 mtu) {
    Link &l = link_of(index);
    l.nif.mtu = mtu;
    l.configured |= CFG_MTU;
}

void net_link_set_default(u16 index) { netif_set_default(&link_of(index).nif); }

void net_link_set_resolution(u16 index, u16 hw_type, u8 hw_len, const u8 *own_hw,
                             const u8 *target_hw, u16 proto_type, NetLinkHwFn ip_output,
                             NetLinkHwFn resolution_output) {
    Link &l = link_of(index);
    if (hw_len > NET_LINK_HWADDR_MAX) {
        evlog_record(NET_LINK_EVLOG_HWLEN, SYS_HERE(), index, hw_len);
        hw_len = NET_LINK_HWADDR_MAX;
    }
    l.hw_type = hw_type;
    l.proto_type = proto_type;
    l.nif.hwaddr_len = hw_len;
    std::memset(l.nif.hwaddr, 0, sizeof l.nif.hwaddr);
    std::memset(l.target_hw, 0, sizeof l.target_hw);
    if (own_hw != nullptr) {
        std::memcpy(l.nif.hwaddr, own_hw, hw_len);
    }
    if (target_hw != nullptr) {
        std::memcpy(l.target_hw, target_hw, hw_len);
    }
    l.ip_output = ip_output;
    l.resolution_output = resolution_output;
}

void net_link_set_tx_queue(u16 index, u16 limit, u32 lifetime) {
    Link &l = link_of(index);
    l.limit = limit;
    l.lifetime = lifetime;
    l.ready = true;
    if (l.queue == nullptr) {
        l.queue = vec_create(limit != 0 ? limit : 1);
    }
    if (g_queue_timer == nullptr) {
        g_queue_timer = tmr_create_callback2(queue_timer_expired);
        tmr_start_periodic(g_queue_timer, NET_LINK_QUEUE_TICK_MS);
    }
}

void net_link_enable_nat(u16 index) {
    const s32 r = nat_add_interface(&link_of(index).nif, 0);
    if (r != NAT_OK) {
        evlog_record(NET_LINK_EVLOG_NAT, SYS_HERE(), index, static_cast<u32>(r));
    }
}

void net_link_add_static_nat(u16 index, const NetLinkStaticNat *e) {
    netif *n = &link_of(index).nif;
    const u32 inside = e->inside_address;
    s32 r = NAT_OK;
    if (e->protocol == 0 || e->protocol == 2) {
        r = ipnat_add_static_udp_entry(n, e->outside_port, 0, e->inside_port, &inside);
        if (r != NAT_OK) {
            evlog_record(NET_LINK_EVLOG_STATIC_NAT, SYS_HERE(), e->outside_port,
                         static_cast<u32>(r));
        }
    }
    if (e->protocol == 1 || e->protocol == 2) {
        r = ipnat_add_static_tcp_entry(n, e->outside_port, NAT_PROTO_TCP, e->inside_port,
                                       &inside);
        if (r != NAT_OK) {
            evlog_record(NET_LINK_EVLOG_STATIC_NAT, SYS_HERE(), e->outside_port,
                         static_cast<u32>(r));
        }
    }
}

void net_link_up(u16 index) {
    Link &l = link_of(index);
    if ((l.configured & CFG_ALL) != CFG_ALL) {
        fatal(index, l.configured, SYS_HERE());
    }
    l.ready = true;
    netif_set_up(&l.nif);
}

void net_link_down(u16 index) {
    Link &l = link_of(index);
    bounce_queue(l);
    l.ready = true;
    netif_set_down(&l.nif);
    nat_remove_interface(&l.nif);
}

bool net_link_is_up(u16 index) { return netif_is_up(&link_of(index).nif); }

void net_link_input(u16 index, NetBuf *packet) {
    Link &l = link_of(index);
    if (l.nif.input(pb(packet), &l.nif) != ERR_OK) {
        fatal(index, 0, SYS_HERE());
    }
}

void net_link_learn_sender(u16 index, const NetBuf *packet, const u8 *sender_hw) {
    Link &l = link_of(index);
    u8 header[20];
    if (net_buf_copy_out(packet, header, sizeof header) != sizeof header) {
        return;
    }
    const ip4_addr_t src = a4(be32_get(header + 12));
    if (ip4_addr_netcmp(&src, netif_ip4_addr(&l.nif), netif_ip4_netmask(&l.nif))) {
        learn(l, host(&src), sender_hw);
    }
}

void net_link_resolution_input(u16 index, NetBuf *frame) {
    Link &l = link_of(index);
    const u8 hl = l.nif.hwaddr_len;
    u8 b[8 + 2 * NET_LINK_HWADDR_MAX + 8] = {};
    const u16 want = static_cast<u16>(8 + 2 * hl + 8);
    const u16 n = net_buf_copy_out(frame, b, want);
    net_buf_free(frame);
    if (n != want || be16_get(b) != l.hw_type || be16_get(b + 2) != l.proto_type || b[4] != hl ||
        b[5] != 4) {
        evlog_record_input(NET_LINK_EVLOG_BAD_FRAME, SYS_HERE(), index, n);
        return;
    }
    const u16 op = be16_get(b + 6);
    const u8 *sha = b + 8;
    const u32 spa = be32_get(b + 8 + hl);
    const u32 tpa = be32_get(b + 12 + 2 * hl);
    if (tpa != host(netif_ip4_addr(&l.nif))) {
        return;
    }
    learn(l, spa, sha);
    if (op == ARP_REQUEST) {
        send_resolution(l, ARP_REPLY, spa, sha, sha);
    }
}

void net_link_reject(u16 index, NetBuf *packet, u8 reason) { reject(link_of(index), packet, reason); }

void net_link_tx_ready(const NetLinkReady *request) {
    void *p = msg_alloc_call(NET_TASK, do_tx_ready, sizeof *request);
    std::memcpy(p, request, sizeof *request);
    msg_post(NET_TASK);
}

bool net_link_in_use(u16 index) { return link_of(index).in_use; }
u16 net_link_queued(u16 index) {
    const Link &l = link_of(index);
    return l.queue != nullptr ? vec_count(l.queue) : 0;
}
netif *net_link_netif(u16 index) { return &link_of(index).nif; }
