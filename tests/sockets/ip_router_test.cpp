// tests/sockets/ip_router_test.cpp: the radio as a router between an inside link (a tethered
// terminal at 192.168.0.2) and a translated outside link (10.0.0.5/24): address translation of
// TCP, UDP, echo and ICMP errors, the forwarding switch, the ICMP errors of the input and the echo
// flag. The stack runs in the test's controller (the kernel idle); every checksum the
// radio rewrote is summed again whole (ip_packets.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "sockets/ip_hooks.h"
#include "sockets/ip_nat.h"
#include "sockets/net_socket.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/sockets/ip_packets.h"
#include "tests/support/host_text.h"

using namespace ippkt;

namespace {

constexpr uint32_t INSIDE_RADIO = 0xC0A80001;  // 192.168.0.1
constexpr uint32_t TERMINAL = 0xC0A80002;      // 192.168.0.2
constexpr uint32_t OUTSIDE = 0x0A000005;       // 10.0.0.5
constexpr uint32_t OUTSIDE_GW = 0x0A000001;    // 10.0.0.1
constexpr uint32_t PEER = 0x0A010101;          // 10.1.1.1
constexpr uint32_t PEER2 = 0x0A010102;         // 10.1.1.2

struct Wire {
    netif nif;
    std::vector<Bytes> sent;
};
Wire g_in, g_out;

err_t capture(netif *n, pbuf *p, const ip4_addr_t *) {
    Wire *w = n == &g_in.nif ? &g_in : &g_out;
    Bytes b(p->tot_len);
    pbuf_copy_partial(p, b.data(), p->tot_len, 0);
    w->sent.push_back(b);
    return ERR_OK;
}

ip4_addr_t a4(uint32_t a) {
    ip4_addr_t x;
    ip4_addr_set_u32(&x, lwip_htonl(a));
    return x;
}

class IpRouter : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        lwip_init();
        ip_forward_set(1);
        net_set_ping_reply(1);
        add(g_in, INSIDE_RADIO, 0xFFFFFF00, TERMINAL, true, 1500);
        add(g_out, OUTSIDE, 0xFFFFFF00, OUTSIDE_GW, true, 576);
        netif_set_default(&g_out.nif);
        ASSERT_EQ(nat_add_interface(&g_out.nif, 0), NAT_OK);
    }
    void TearDown() override {
        nat_remove_interface(&g_out.nif);
        BoardLayerTest::TearDown();
    }

    static void add(Wire &w, uint32_t a, uint32_t m, uint32_t gw, bool bcast, uint16_t mtu) {
        w.sent.clear();
        const ip4_addr_t ip = a4(a), mask = a4(m), g = a4(gw);
        netif_add(&w.nif, &ip, &mask, &g, nullptr,
                  [](netif *n) -> err_t {
                      n->output = capture;
                      return ERR_OK;
                  },
                  ip4_input);
        w.nif.mtu = mtu;
        w.nif.flags = NETIF_FLAG_LINK_UP | (bcast ? NETIF_FLAG_BROADCAST : 0);
        netif_set_up(&w.nif);
    }

    static void receive(Wire &w, const Bytes &b) {
        pbuf *p = pbuf_alloc(PBUF_RAW, uint16_t(b.size()), PBUF_RAM);
        ASSERT_NE(p, nullptr);
        std::memcpy(p->payload, b.data(), b.size());
        w.nif.input(p, &w.nif);
    }

    // The one packet the wire carried since the last take.
    static Bytes take(Wire &w) {
        EXPECT_EQ(w.sent.size(), 1u);
        if (w.sent.empty()) return {};
        Bytes b = w.sent.front();
        w.sent.clear();
        EXPECT_TRUE(checksums_valid(b));
        return b;
    }
    static Bytes udp_out(uint16_t sport, uint32_t to, uint16_t dport, Bytes data = {1, 2, 3}) {
        receive(g_in, ipv4(UDP, TERMINAL, to, udp(sport, dport, data)));
        return take(g_out);
    }
};

TEST_F(IpRouter, UdpLeavesTranslatedAndTheAnswerComesBack) {
    const Bytes out = udp_out(5000, PEER, 7);
    EXPECT_EQ(src_of(out), OUTSIDE);
    EXPECT_EQ(sport_of(out), 49152);
    EXPECT_EQ(out[8], 63);  // one hop

    receive(g_out, ipv4(UDP, PEER, OUTSIDE, udp(7, 49152, {9, 9})));
    const Bytes back = take(g_in);
    EXPECT_EQ(src_of(back), PEER);
    EXPECT_EQ(sport_of(back), 7);
    EXPECT_EQ(dst_of(back), TERMINAL);
    EXPECT_EQ(dport_of(back), 5000);

    // The same inside port to a second peer is a second entry; a repeat finds the first.
    EXPECT_EQ(sport_of(udp_out(5000, PEER2, 7)), 49153);
    EXPECT_EQ(sport_of(udp_out(5000, PEER, 7)), 49152);
}

TEST_F(IpRouter, AFullDynamicTableReplacesEntry31) {
    for (uint16_t i = 0; i < NAT_ENTRIES; ++i) {
        EXPECT_EQ(sport_of(udp_out(uint16_t(6000 + i), PEER, 7)), 49152 + i);
    }
    EXPECT_EQ(sport_of(udp_out(7000, PEER, 7)), 49183);
    EXPECT_EQ(nat_record_of(&g_out.nif)->udp[31].inside_port, 7000);
    EXPECT_EQ(sport_of(udp_out(7001, PEER, 7)), 49183);  // nothing ever ages: 31 again
    // Port 49183 now leads to the newest mapping, not to the one it replaced.
    receive(g_out, ipv4(UDP, PEER, OUTSIDE, udp(7, 49183, {})));
    EXPECT_EQ(dport_of(take(g_in)), 7001);
}

TEST_F(IpRouter, AStaticTcpEntryLeadsPort80InFromAnyPeer) {
    const uint32_t inside = TERMINAL;
    ASSERT_EQ(ipnat_add_static_tcp_entry(&g_out.nif, 80, NAT_PROTO_TCP, 8080, &inside), NAT_OK);
    EXPECT_EQ(ipnat_add_static_tcp_entry(&g_out.nif, 80, NAT_PROTO_TCP, 8081, &inside),
              NAT_ERR_USE);
    EXPECT_EQ(ipnat_add_static_tcp_entry(&g_in.nif, 80, NAT_PROTO_TCP, 8081, &inside),
              NAT_ERR_VAL);
    for (uint32_t peer : {PEER, PEER2}) {
        receive(g_out, ipv4(TCP, peer, OUTSIDE, tcp(40000, 80)));
        const Bytes in = take(g_in);
        EXPECT_EQ(dst_of(in), TERMINAL);
        EXPECT_EQ(dport_of(in), 8080);
    }
    receive(g_in, ipv4(TCP, TERMINAL, PEER, tcp(8080, 40000, 0x12)));
    const Bytes out = take(g_out);
    EXPECT_EQ(src_of(out), OUTSIDE);
    EXPECT_EQ(sport_of(out), 80);
}

TEST_F(IpRouter, EchoEntriesAllowOneReplyEachAndTheThirdRequestTakesEntry0) {
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        receive(g_in, ipv4(ICMP, TERMINAL, PEER, icmp(8, 0, 0x77, seq)));
        const Bytes out = take(g_out);
        EXPECT_EQ(src_of(out), OUTSIDE);
    }
    const NatInterface *r = nat_record_of(&g_out.nif);
    EXPECT_EQ(r->echo[0].sequence, 3);
    EXPECT_EQ(r->echo[1].sequence, 2);
    // The overwritten request's reply reaches the radio itself; the others reach the terminal
    // once.
    receive(g_out, ipv4(ICMP, PEER, OUTSIDE, icmp(0, 0, 0x77, 1)));
    EXPECT_TRUE(g_in.sent.empty());
    receive(g_out, ipv4(ICMP, PEER, OUTSIDE, icmp(0, 0, 0x77, 3)));
    EXPECT_EQ(dst_of(take(g_in)), TERMINAL);
    receive(g_out, ipv4(ICMP, PEER, OUTSIDE, icmp(0, 0, 0x77, 3)));
    EXPECT_TRUE(g_in.sent.empty());
}

TEST_F(IpRouter, IcmpErrorsAreTranslatedBothWays) {
    const Bytes out = udp_out(5000, PEER, 7);
    // The peer's port-unreachable about the translated datagram comes back to the terminal with
    // the embedded datagram as the terminal sent it.
    Bytes quoted(out.begin(), out.begin() + 28);
    receive(g_out, ipv4(ICMP, PEER, OUTSIDE, icmp(3, 3, 0, 0, quoted)));
    const Bytes in = take(g_in);
    EXPECT_EQ(dst_of(in), TERMINAL);
    const Bytes embedded(in.begin() + 28, in.end());
    EXPECT_EQ(src_of(embedded), TERMINAL);
    EXPECT_EQ(sport_of(embedded), 5000);

    // The terminal's own port-unreachable about the peer's answer leaves with the outside
    // address and port in it.
    const Bytes answer = ipv4(UDP, PEER, TERMINAL, udp(7, 5000, {1}));
    receive(g_in, ipv4(ICMP, TERMINAL, PEER,
                       icmp(3, 3, 0, 0, Bytes(answer.begin(), answer.begin() + 28))));
    const Bytes err = take(g_out);
    EXPECT_EQ(src_of(err), OUTSIDE);
    const Bytes e2(err.begin() + 28, err.end());
    EXPECT_EQ(dst_of(e2), OUTSIDE);
    EXPECT_EQ(dport_of(e2), 49152);
}

TEST_F(IpRouter, AUdpDatagramWithoutChecksumKeepsNone) {
    Bytes b = ipv4(UDP, TERMINAL, PEER, udp(5000, 7, {1, 2}));
    put16(b, 26, 0);
    receive(g_in, b);
    const Bytes out = take(g_out);
    EXPECT_EQ(get16(out, 26), 0);
}

// The router's refusals: which ICMP error (type, code) reaches the sender on the inside link,
// none when 0.
struct Refusal {
    const char *name;
    Bytes packet;
    bool forwarding;
    int type, code;
};

TEST_F(IpRouter, RefusalsDrawOneIcmpErrorOrNone) {
    const Bytes big(1380, 0);
    const Refusal cases[] = {
        {"forwarding off", ipv4(UDP, TERMINAL, PEER, udp(1, 7, {})), false, 0, 0},
        {"ttl 1", ipv4(UDP, TERMINAL, PEER, udp(1, 7, {}), 1), true, 11, 0},
        {"ttl 1 icmp", ipv4(ICMP, TERMINAL, PEER, icmp(8, 0, 1, 1), 1), true, 0, 0},
        {"df too big", ipv4(UDP, TERMINAL, PEER, udp(1, 7, big), 64, 0x4000), true, 3, 4},
        {"protocol 47", ipv4(47, TERMINAL, INSIDE_RADIO, Bytes(8, 0)), true, 3, 2},
        {"protocol 47 broadcast", ipv4(47, TERMINAL, 0xC0A800FF, Bytes(8, 0)), true, 0, 0},
        {"fragment to the radio", ipv4(UDP, TERMINAL, INSIDE_RADIO, udp(1, 9, {}), 64, 0x0010),
         true, 0, 0},
        {"bad header checksum",
         [] {
             Bytes b = ipv4(UDP, TERMINAL, PEER, udp(1, 7, {}));
             b[10] ^= 1;
             return b;
         }(),
         true, 0, 0},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        ip_forward_set(c.forwarding ? 1 : 0);
        receive(g_in, c.packet);
        EXPECT_TRUE(g_out.sent.empty());
        if (c.type == 0) {
            EXPECT_TRUE(g_in.sent.empty());
        } else {
            const Bytes e = take(g_in);
            EXPECT_EQ(e[9], ICMP);
            EXPECT_EQ(dst_of(e), TERMINAL);
            EXPECT_EQ(e[20], c.type);
            EXPECT_EQ(e[21], c.code);
            if (c.type == 3 && c.code == 4) {
                EXPECT_EQ(e[26] << 8 | e[27], 576) << "the next hop's MTU";
                ASSERT_GE(e.size(), 56u);
                EXPECT_TRUE(std::equal(c.packet.begin(), c.packet.begin() + 28, e.begin() + 28))
                    << "the datagram's header and first 8 bytes";
            }
        }
        g_in.sent.clear();
        g_out.sent.clear();
    }
}

TEST_F(IpRouter, TheEchoFlagDecidesWhetherPingsAreAnswered) {
    net_set_ping_reply(1);
    receive(g_in, ipv4(ICMP, TERMINAL, INSIDE_RADIO, icmp(8, 0, 5, 1)));
    const Bytes reply = take(g_in);
    EXPECT_EQ(reply[20], 0);
    net_set_ping_reply(0);
    receive(g_in, ipv4(ICMP, TERMINAL, INSIDE_RADIO, icmp(8, 0, 5, 2)));
    EXPECT_TRUE(g_in.sent.empty());
    EXPECT_EQ(net_hook_counters().echo_refused, 1u);
}

TEST_F(IpRouter, TheRoutePrefersTheInterfaceWhosePeerIsTheDestination) {
    // 10.0.0.9 lies in the outside link's network; a point-to-point link with that peer wins.
    Wire p2p;
    const ip4_addr_t ip = a4(0x0A4D0002), mask = a4(0xFFFFFFFF), gw = a4(0x0A000009);
    netif_add(&p2p.nif, &ip, &mask, &gw, nullptr, [](netif *) -> err_t { return ERR_OK; },
              ip4_input);
    p2p.nif.flags = NETIF_FLAG_LINK_UP;
    netif_set_up(&p2p.nif);
    EXPECT_EQ(net_route(0x0A000009), &p2p.nif);
    EXPECT_EQ(net_route(0x0A000008), &g_out.nif);
    EXPECT_EQ(net_route(0x08080808), &g_out.nif);  // the default
    netif_remove(&p2p.nif);
}

}  // namespace

namespace {

// The raw IPv4 packets as a capture file (link type 101) that tshark reads.
void write_pcap(const std::string &path, const std::vector<Bytes> &packets) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint32_t head[6] = {0xA1B2C3D4, 2 | 4u << 16, 0, 0, 65535, 101};
    std::fwrite(head, sizeof head, 1, f);
    uint32_t second = 1;
    for (const Bytes &p : packets) {
        const uint32_t record[4] = {second++, 0, uint32_t(p.size()), uint32_t(p.size())};
        std::fwrite(record, sizeof record, 1, f);
        std::fwrite(p.data(), 1, p.size(), f);
    }
    std::fclose(f);
}

std::string shell(const std::string &command) {
    std::string out;
    FILE *p = popen(("{ " + command + "; } 2>&1").c_str(), "r");
    char buf[4096];
    size_t n = 0;
    while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    if (p != nullptr) {
        pclose(p);
    }
    return out;
}

}  // namespace

// Packets that scapy builds (oracles/router_packets.py) through the router: everything it sends
// on either link, written as a capture, is read by tshark with checksum validation on: no
// checksum of a translated or generated packet is wrong, and tshark sees the translations and
// the router's ICMP errors.
TEST_F(IpRouter, ScapysPacketsThroughTheRouterPassTsharksChecksumValidation) {
    const uint32_t inside = TERMINAL;
    ASSERT_EQ(ipnat_add_static_tcp_entry(&g_out.nif, 80, NAT_PROTO_TCP, 8080, &inside), NAT_OK);
    const std::string listing = python3_output(ROUTER_ORACLES "/router_packets.py");
    std::vector<Bytes> sent;
    size_t lines = 0;
    for (size_t at = 0; at < listing.size();) {
        const size_t end = listing.find('\n', at);
        const std::string line = listing.substr(at, end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        const size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << listing;
        Bytes b;
        for (size_t i = blank + 1; i + 1 < line.size(); i += 2) {
            b.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
        }
        receive(line.compare(0, blank, "out") == 0 ? g_out : g_in, b);
        for (Wire *w : {&g_in, &g_out}) {
            sent.insert(sent.end(), w->sent.begin(), w->sent.end());
            w->sent.clear();
        }
        ++lines;
    }
    EXPECT_EQ(lines, 10u);
    EXPECT_EQ(sent.size(), 10u);  // one packet out for each packet in

    char dir[] = "/tmp/router-pcap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pcap = std::string(dir) + "/router.pcap";
    write_pcap(pcap, sent);
    const std::string checks = " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE"
                               " -o tcp.check_checksum:TRUE ";
    const std::string bad = shell("tshark -r " + pcap + checks +
                                  "-Y '_ws.expert.group == \"Checksum\"' 2>&1 | grep -v '^Running as'");
    EXPECT_EQ(bad, "");
    const std::string all = shell("tshark -r " + pcap + checks + " -V");
    for (const char *want :
         {"Src: 10.0.0.5, Dst: 10.1.1.1", "Source Port: 49152", "Destination Port: 8080",
          "Source Port: 80", "Time-to-live exceeded", "Fragmentation needed",
          "Protocol unreachable", "[Header checksum status: Good]", "[Checksum Status: Good]"}) {
        EXPECT_NE(all.find(want), std::string::npos) << want << "\n" << all;
    }
    shell(std::string("rm -rf ") + dir);
}
