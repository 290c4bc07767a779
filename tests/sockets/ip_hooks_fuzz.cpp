// tests/sockets/ip_hooks_fuzz.cpp: IPv4 packets from the network (outside input) through the
// stack's input hook on the router of ip_router_test.cpp: an inside link (the radio 192.168.0.1,
// a terminal at 192.168.0.2) and a translated outside link (10.0.0.5/24, MTU 576) with a static
// TCP and a static UDP entry. The translation tables live on from packet to packet within one
// input, so full tables and their replacement are reached.
//
// Input: one settings byte (bit 0 the echo flag, bit 1 the forwarding switch), then packets, each
//   [control] [length high] [length low] [source/destination choice, when control bit 2] bytes...
// control bit 0: arrives on the outside link; bit 1: its checksums are made right before it
// enters (so the fuzzer gets past the header check and into translation); bit 2: source and
// destination are taken from a table of the router's own addresses and peers.
//
// Properties: every packet the router sends has a correct IP header checksum; when what came in
// had correct checksums, what goes out has correct transport checksums too (judged by sums
// computed whole, ip_packets.h); a packet larger than its link's MTU leaves only without
// don't-fragment.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "sockets/ip_hooks.h"
#include "sockets/ip_nat.h"
#include "sockets/net_socket.h"
#include "tests/sockets/ip_packets.h"
#include "tests/support/boot_ladder.h"

using namespace ippkt;

namespace {

constexpr uint32_t INSIDE_RADIO = 0xC0A80001;
constexpr uint32_t TERMINAL = 0xC0A80002;
constexpr uint32_t OUTSIDE = 0x0A000005;
constexpr uint32_t OUTSIDE_GW = 0x0A000001;
constexpr uint32_t ADDRESSES[8] = {INSIDE_RADIO, TERMINAL,   OUTSIDE,    OUTSIDE_GW,
                                   0x0A010101,   0xC0A800FF, 0xE0000001, 0x0A0000FF};

struct Wire {
    netif nif;
    std::vector<Bytes> sent;
};
Wire g_in, g_out;
bool g_strict;  // the packet that entered had correct checksums

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// The packet is long enough for what checksums_valid reads (its header, the transport header, an
// ICMP error's quoted header).
bool judgeable(const Bytes &b) {
    if (b.size() < 20 || l4(b) < 20 || l4(b) > get16(b, 2) || get16(b, 2) > b.size()) {
        return false;
    }
    const size_t h = l4(b), n = get16(b, 2) - h;
    switch (b[9]) {
        case UDP: return n >= 8;
        case TCP: return n >= 20;
        case ICMP:
            if (n < 8) return false;
            if (b[h] == 3 || b[h] == 11) return n >= 28 && 8 + size_t(b[h + 8] & 0x0F) * 4 <= n;
            return true;
        default: return true;
    }
}

err_t capture(netif *n, pbuf *p, const ip4_addr_t *) {
    Bytes b(p->tot_len);
    pbuf_copy_partial(p, b.data(), p->tot_len, 0);
    check(b.size() >= 20 && l4(b) >= 20 && l4(b) <= get16(b, 2) && get16(b, 2) <= b.size());
    check(fold(sum_words(b.data(), l4(b))) == 0);
    check(b.size() <= n->mtu || (get16(b, 6) & 0x4000) == 0);
    const bool fragment = (get16(b, 6) & 0x3FFF) != 0;
    if (g_strict && !fragment && judgeable(b)) {
        check(checksums_valid(b));
    }
    (n == &g_in.nif ? g_in : g_out).sent.push_back(b);
    return ERR_OK;
}

ip4_addr_t a4(uint32_t a) {
    ip4_addr_t x;
    ip4_addr_set_u32(&x, lwip_htonl(a));
    return x;
}

void add(Wire &w, uint32_t a, uint32_t gw, uint16_t mtu) {
    const ip4_addr_t ip = a4(a), mask = a4(0xFFFFFF00), g = a4(gw);
    netif_add(&w.nif, &ip, &mask, &g, nullptr,
              [](netif *n) -> err_t {
                  n->output = capture;
                  return ERR_OK;
              },
              ip4_input);
    w.nif.mtu = mtu;
    w.nif.flags = NETIF_FLAG_LINK_UP | NETIF_FLAG_BROADCAST;
    netif_set_up(&w.nif);
}

// The checksums a sender would have written: the header's, and the transport's over the whole
// body as the header's total length gives it.
void make_checksums_right(Bytes &b) {
    if (b.size() < 20 || (b[0] >> 4) != 4) {
        return;
    }
    const size_t h = l4(b);
    const size_t total = get16(b, 2);
    if (h < 20 || h > total || total > b.size()) {
        return;
    }
    const uint8_t proto = b[9];
    const size_t ck = proto == TCP ? 16 : proto == UDP ? 6 : proto == ICMP ? 2 : 0;
    const size_t n = total - h;
    if (ck != 0 && n >= ck + 2 && (get16(b, 6) & 0x3FFF) == 0) {
        put16(b, h + ck, 0);
        uint32_t s = 0;
        if (proto != ICMP) {
            Bytes pseudo(12);
            put32(pseudo, 0, get32(b, 12));
            put32(pseudo, 4, get32(b, 16));
            pseudo[9] = proto;
            put16(pseudo, 10, uint32_t(n));
            s = sum_words(pseudo.data(), 12);
        }
        uint16_t c = fold(sum_words(b.data() + h, n, s));
        if (proto == UDP && c == 0) {
            c = 0xFFFF;
        }
        put16(b, h + ck, c);
    }
    put16(b, 10, 0);
    put16(b, 10, fold(sum_words(b.data(), h)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::BOARD);
    lwip_init();
    add(g_in, INSIDE_RADIO, TERMINAL, 1500);
    add(g_out, OUTSIDE, OUTSIDE_GW, 576);
    netif_set_default(&g_out.nif);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    net_set_ping_reply(data[0] & 1);
    ip_forward_set((data[0] >> 1) & 1);
    nat_remove_interface(&g_out.nif);
    check(nat_add_interface(&g_out.nif, 0) == NAT_OK);
    const uint32_t terminal = TERMINAL;
    check(ipnat_add_static_tcp_entry(&g_out.nif, 80, NAT_PROTO_TCP, 8080, &terminal) == NAT_OK);
    check(ipnat_add_static_udp_entry(&g_out.nif, 5000, 0, 5000, &terminal) == NAT_OK);
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t control = data[at];
        size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        uint8_t choice = 0;
        if ((control & 4) != 0 && at < size) {
            choice = data[at++];
        }
        if (length > size - at) {
            length = size - at;
        }
        if (length > 1600) {
            length = 1600;
        }
        Bytes b(data + at, data + at + length);
        at += length;
        if ((control & 4) != 0 && b.size() >= 20) {
            put32(b, 12, ADDRESSES[choice & 7]);
            put32(b, 16, ADDRESSES[(choice >> 3) & 7]);
        }
        if ((control & 2) != 0) {
            make_checksums_right(b);
        }
        g_strict = (control & 2) != 0 && judgeable(b) && checksums_valid(b);
        if (b.empty()) {
            continue;
        }
        Wire &w = (control & 1) != 0 ? g_out : g_in;
        pbuf *p = pbuf_alloc(PBUF_RAW, uint16_t(b.size()), PBUF_RAM);
        if (p == nullptr) {
            break;
        }
        std::memcpy(p->payload, b.data(), b.size());
        w.nif.input(p, &w.nif);
        g_in.sent.clear();
        g_out.sent.clear();
    }
    nat_remove_interface(&g_out.nif);
    return 0;
}
