// tests/sockets/net_link_test.cpp: a network link between the stack and a slow bearer: the queue
// paced by the owner, source quench when it is full, time exceeded when a packet outlives its
// lifetime, network unreachable for every queued packet when the link goes down, oversized
// packets dropped silently, no ICMP error about broadcast or multicast packets, and the four
// settings a link needs before it comes up. A terminal on an inside interface sends through the
// link; the ICMP errors come back to it.
#include "sockets/net_link.h"

#include <cstring>
#include <vector>

#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "runtime/task.h"
#include "sockets/ip_hooks.h"
#include "sockets/net_socket.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/sockets/ip_packets.h"

using namespace ippkt;

namespace {

constexpr uint32_t INSIDE_RADIO = 0xC0A80001;  // 192.168.0.1
constexpr uint32_t TERMINAL = 0xC0A80002;
constexpr uint32_t LINK_ADDRESS = 0x0A000005;  // 10.0.0.5
constexpr uint32_t FAR = 0x0A010101;           // 10.1.1.1, beyond the link

netif g_inside;
std::vector<Bytes> g_to_terminal;
std::vector<Bytes> g_owner;

ip4_addr_t a4(uint32_t a) {
    ip4_addr_t x;
    ip4_addr_set_u32(&x, lwip_htonl(a));
    return x;
}

void owner(NetBuf *packet) {
    Bytes b(net_buf_len(packet));
    net_buf_copy_out(packet, b.data(), static_cast<u16>(b.size()));
    g_owner.push_back(b);
}

class NetLinkTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        task_create(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        task_resume(TASK_SISCM_LOW_LATENCY);
        run();
        task_release(TASK_SISCM_LOW_LATENCY);
        run();
        net_service_init(0, 1);
        net_link_init();
        g_to_terminal.clear();
        g_owner.clear();
        const ip4_addr_t ip = a4(INSIDE_RADIO), mask = a4(0xFFFFFF00), gw = a4(TERMINAL);
        netif_add(&g_inside, &ip, &mask, &gw, nullptr,
                  [](netif *n) -> err_t {
                      n->output = [](netif *, pbuf *p, const ip4_addr_t *) -> err_t {
                          Bytes b(p->tot_len);
                          pbuf_copy_partial(p, b.data(), p->tot_len, 0);
                          g_to_terminal.push_back(b);
                          return ERR_OK;
                      };
                      n->flags = NETIF_FLAG_LINK_UP | NETIF_FLAG_BROADCAST;
                      return ERR_OK;
                  },
                  ip4_input);
        netif_set_up(&g_inside);
    }

    static u16 add_link(u16 mtu = 576) {
        const u16 i = net_link_add(owner);
        net_link_set_ipaddr(i, LINK_ADDRESS);
        net_link_set_netmask(i, 0xFFFFFF00);
        net_link_set_gateway(i, 0x0A000001);
        net_link_set_mtu(i, mtu);
        net_link_set_default(i);
        net_link_up(i);
        return i;
    }
    static void from_terminal(uint32_t to, size_t bytes = 4, uint32_t src = TERMINAL) {
        const Bytes b = ipv4(UDP, src, to, udp(5000, 7, Bytes(bytes, 0x55)));
        pbuf *p = pbuf_alloc(PBUF_RAW, uint16_t(b.size()), PBUF_RAM);
        std::memcpy(p->payload, b.data(), b.size());
        g_inside.input(p, &g_inside);
    }
    // The ICMP (type, code) pairs the terminal received since the last call.
    static std::vector<std::pair<int, int>> errors() {
        std::vector<std::pair<int, int>> out;
        for (const Bytes &b : g_to_terminal) {
            EXPECT_EQ(b[9], ICMP);
            EXPECT_TRUE(checksums_valid(b));
            EXPECT_EQ(src_of(b), LINK_ADDRESS);
            out.emplace_back(b[20], b[21]);
        }
        g_to_terminal.clear();
        return out;
    }
    using Errors = std::vector<std::pair<int, int>>;
};

TEST_F(NetLinkTest, AFullQueueDrawsSourceQuenchAndReadyReleasesTheNext) {
    const u16 i = add_link();
    net_link_set_tx_queue(i, 4, 60);
    for (int n = 0; n < 5; ++n) {
        from_terminal(FAR);
    }
    EXPECT_EQ(g_owner.size(), 1u);
    EXPECT_EQ(net_link_queued(i), 4u);
    EXPECT_TRUE(errors().empty());
    from_terminal(FAR);
    EXPECT_EQ(errors(), (Errors{{4, 0}}));
    const NetLinkReady r = {i};
    net_link_tx_ready(&r);
    run();
    EXPECT_EQ(g_owner.size(), 2u);
    EXPECT_EQ(net_link_queued(i), 3u);
}

TEST_F(NetLinkTest, AQueuedPacketOutlivingItsLifetimeDrawsTimeExceeded) {
    const u16 i = add_link();
    net_link_set_tx_queue(i, 4, 3);
    from_terminal(FAR);
    from_terminal(FAR);
    ASSERT_EQ(net_link_queued(i), 1u);
    advance_ms(2 * NET_LINK_QUEUE_TICK_MS + 100);
    run();
    EXPECT_TRUE(errors().empty());
    advance_ms(NET_LINK_QUEUE_TICK_MS);
    run();
    EXPECT_EQ(errors(), (Errors{{11, 0}}));
    EXPECT_EQ(net_link_queued(i), 0u);
}

TEST_F(NetLinkTest, TakingTheLinkDownBouncesEveryQueuedPacket) {
    const u16 i = add_link();
    net_link_set_tx_queue(i, 8, 60);
    for (int n = 0; n < 4; ++n) {
        from_terminal(FAR);
    }
    net_link_down(i);
    EXPECT_EQ(errors(), (Errors{{3, 0}, {3, 0}, {3, 0}}));
    EXPECT_FALSE(net_link_is_up(i));
    net_link_remove(i);
    EXPECT_FALSE(net_link_in_use(i));
}

TEST_F(NetLinkTest, OversizedPacketsVanishAndBroadcastsDrawNoError) {
    const u16 i = add_link(100);
    from_terminal(FAR, 200);
    EXPECT_TRUE(g_owner.empty());
    EXPECT_TRUE(errors().empty());
    for (uint32_t to : {0xFFFFFFFFu, 0xE0000005u, FAR}) {
        const Bytes b = ipv4(UDP, TERMINAL, to, udp(1, 2, {}));
        NetBuf *p = net_buf_alloc(uint16_t(b.size()));
        net_buf_copy_in(p, b.data(), uint16_t(b.size()));
        net_link_reject(i, p, NET_LINK_HOST_UNREACHABLE);
    }
    EXPECT_EQ(errors(), (Errors{{3, 1}}));  // only about the unicast packet
}

TEST_F(NetLinkTest, ALinkComesUpOnlyWithAllFourSettings) {
    EXPECT_EXIT(
        {
            const u16 i = net_link_add(owner);
            net_link_set_ipaddr(i, LINK_ADDRESS);
            net_link_set_netmask(i, 0xFFFFFF00);
            net_link_set_gateway(i, 0x0A000001);
            net_link_up(i);
        },
        testing::ExitedWithCode(4), "fatal");
}

TEST_F(NetLinkTest, TheLinkResolvesAddressesWithItsOwnTypes) {
    const u16 i = add_link();
    static std::vector<Bytes> frames, sent;
    frames.clear();
    sent.clear();
    const u8 own[3] = {0x00, 0x12, 0x34}, target[3] = {0xFF, 0xFF, 0xFF};
    net_link_set_resolution(
        i, 33, 3, own, target, 4,
        [](const NetLinkHwPacket *p) {
            Bytes b(net_buf_len(p->packet) + 3);
            std::memcpy(b.data(), p->hwaddr, 3);
            net_buf_copy_out(p->packet, b.data() + 3, net_buf_len(p->packet));
            sent.push_back(b);
        },
        [](const NetLinkHwPacket *p) {
            Bytes b(net_buf_len(p->packet));
            net_buf_copy_out(p->packet, b.data(), static_cast<u16>(b.size()));
            frames.push_back(b);
        });
    from_terminal(0x0A000009);  // a neighbour on the link
    ASSERT_EQ(frames.size(), 1u);
    const Bytes &rq = frames[0];
    ASSERT_EQ(rq.size(), 8u + 2 * 3 + 8);
    EXPECT_EQ(get16(rq, 0), 33);
    EXPECT_EQ(get16(rq, 2), 4);
    EXPECT_EQ(rq[4], 3);
    EXPECT_EQ(get16(rq, 6), 1);
    EXPECT_EQ(get32(rq, 11), LINK_ADDRESS);
    EXPECT_EQ(get32(rq, 18), 0x0A000009u);
    EXPECT_TRUE(sent.empty());
    // The neighbour answers: the waiting packet goes to its hardware address.
    Bytes reply = {0, 33, 0, 4, 3, 4, 0, 2, 0xAB, 0xCD, 0xEF, 10, 0, 0, 9,
                   0x00, 0x12, 0x34, 10, 0, 0, 5};
    NetBuf *f = net_buf_alloc(uint16_t(reply.size()));
    net_buf_copy_in(f, reply.data(), uint16_t(reply.size()));
    net_link_resolution_input(i, f);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 0xAB);
    EXPECT_EQ(sent[0][2], 0xEF);
    from_terminal(0x0A000009);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(frames.size(), 1u);
}

}  // namespace
