// tests/sockets/hostlink_netif_test.cpp: the IP stack's interface on the host link, with the device
// model below it: packets the host side delivers reach the stack through the interrupt and task
// 10, the stack's answers come out at the host side, and a shortage of buffers drops and counts.
#include "sockets/hostlink_netif.h"

#include <string>
#include <vector>

#include "lwip/init.h"
#include "lwip/pbuf.h"
#include "lwip/udp.h"
#include "platform/net/hostlink_model.h"
#include "runtime/message.h"
#include "tests/board/board_layer_fixture.h"

namespace {

using Packet = std::vector<u8>;

constexpr u32 RADIO = HOSTLINK_DEFAULT_LOCAL_ADDRESS;
constexpr u32 PEER = HOSTLINK_DEFAULT_PEER_ADDRESS;
constexpr u16 ECHO_PORT = 7;

u16 get16(const u8 *p) { return static_cast<u16>((p[0] << 8) | p[1]); }
u32 get32(const u8 *p) { return (u32{get16(p)} << 16) | get16(p + 2); }
void put16(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
void put32(u8 *p, u32 v) {
    put16(p, v >> 16);
    put16(p + 2, v & 0xFFFF);
}
u16 checksum(const u8 *p, size_t len, u32 sum = 0) {
    for (size_t i = 0; i < len; i += 2) {
        sum += i + 1 < len ? get16(p + i) : u32{p[i]} << 8;
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<u16>(~sum);
}

Packet ip_packet(u8 protocol, u32 src, u32 dst, const Packet &segment) {
    Packet p(20 + segment.size());
    p[0] = 0x45;
    put16(&p[2], static_cast<u32>(p.size()));
    p[8] = 64;
    p[9] = protocol;
    put32(&p[12], src);
    put32(&p[16], dst);
    put16(&p[10], checksum(p.data(), 20));
    std::copy(segment.begin(), segment.end(), p.begin() + 20);
    return p;
}

Packet echo_request(u16 id, u16 seq, const std::string &text) {
    Packet icmp(8 + text.size());
    icmp[0] = 8;
    put16(&icmp[4], id);
    put16(&icmp[6], seq);
    std::copy(text.begin(), text.end(), icmp.begin() + 8);
    put16(&icmp[2], checksum(icmp.data(), icmp.size()));
    return ip_packet(1, PEER, RADIO, icmp);
}

Packet udp_datagram(u16 sport, u16 dport, const std::string &text) {
    Packet udp(8 + text.size());
    put16(&udp[0], sport);
    put16(&udp[2], dport);
    put16(&udp[4], static_cast<u32>(udp.size()));
    std::copy(text.begin(), text.end(), udp.begin() + 8);
    const u32 pseudo = (PEER >> 16) + (PEER & 0xFFFF) + (RADIO >> 16) + (RADIO & 0xFFFF) + 17 +
                       static_cast<u32>(udp.size());
    put16(&udp[6], checksum(udp.data(), udp.size(), pseudo));
    return ip_packet(17, PEER, RADIO, udp);
}

std::vector<Packet> g_sent;  // what the radio sent, oldest first

class HostLinkNetifTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_sent.clear();
        task_create(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        task_resume(TASK_SISCM_LOW_LATENCY);
        run();
        task_release(TASK_SISCM_LOW_LATENCY);
        run();
        lwip_init();
        evlog_test_clear();
        hostlink_netif_start();
        hostlink_model_set_host(
            [](const u8 *p, size_t len, void *) { g_sent.emplace_back(p, p + len); }, nullptr);
        run();
    }

    static void deliver(const Packet &p) { hostlink_model_deliver(p.data(), p.size()); }

    // A UDP echo on the radio's address, as a service of the radio would bind it.
    static void start_udp_echo() {
        udp_pcb *pcb = udp_new();
        ip4_addr_t any;
        ip4_addr_set_any(&any);
        ASSERT_EQ(udp_bind(pcb, &any, ECHO_PORT), ERR_OK);
        udp_recv(
            pcb,
            [](void *, udp_pcb *upcb, pbuf *p, const ip_addr_t *addr, u16_t port) {
                udp_sendto(upcb, p, addr, port);
                pbuf_free(p);
            },
            nullptr);
    }
};

TEST_F(HostLinkNetifTest, EchoRequestFromThePeerGetsTheStacksReply) {
    EXPECT_EQ(hostlink_local_address(), RADIO);
    EXPECT_EQ(hostlink_peer_address(), PEER);
    EXPECT_FALSE(recorded(HOSTLINK_EVLOG_DEFAULT_ADDRESS));  // databases closed: the defaults, quietly

    deliver(echo_request(0x1234, 7, "ping payload"));
    run();

    ASSERT_EQ(g_sent.size(), 1u);
    const Packet &r = g_sent[0];
    ASSERT_EQ(r.size(), 20u + 8 + 12);
    EXPECT_EQ(r[0], 0x45);
    EXPECT_EQ(r[9], 1);  // ICMP
    EXPECT_EQ(get32(&r[12]), RADIO);
    EXPECT_EQ(get32(&r[16]), PEER);
    EXPECT_EQ(checksum(r.data(), 20), 0);
    EXPECT_EQ(r[20], 0);  // echo reply
    EXPECT_EQ(get16(&r[24]), 0x1234);
    EXPECT_EQ(get16(&r[26]), 7);
    EXPECT_EQ(std::string(r.begin() + 28, r.end()), "ping payload");
    EXPECT_EQ(checksum(&r[20], r.size() - 20), 0);

    const HostLinkCounters c = hostlink_counters();
    EXPECT_EQ(c.rx_packets, 1u);
    EXPECT_EQ(c.tx_packets, 1u);
}

// More packets at once than the device queues: the overflow is the device's to drop, and every
// queued one is taken and answered, batch after batch, in order.
TEST_F(HostLinkNetifTest, BurstBeyondTheDeviceQueueIsTakenInBatches) {
    start_udp_echo();
    const u32 burst = HOSTLINK_MODEL_RX_PACKETS + 6;
    for (u32 i = 0; i < burst; ++i) {
        deliver(udp_datagram(static_cast<u16>(50000 + i), ECHO_PORT, "n" + std::to_string(i)));
    }
    run();

    EXPECT_EQ(hostlink_model_counters().rx_dropped, 6u);
    ASSERT_EQ(g_sent.size(), HOSTLINK_MODEL_RX_PACKETS);
    for (u32 i = 0; i < g_sent.size(); ++i) {
        const Packet &r = g_sent[i];
        ASSERT_EQ(r[9], 17);
        EXPECT_EQ(get16(&r[20]), ECHO_PORT);
        EXPECT_EQ(get16(&r[22]), 50000 + i);
        EXPECT_EQ(std::string(r.begin() + 28, r.end()), "n" + std::to_string(i));
    }
    // The line is unmasked again: a later packet interrupts as the first did.
    g_sent.clear();
    deliver(udp_datagram(40000, ECHO_PORT, "later"));
    run();
    EXPECT_EQ(g_sent.size(), 1u);
}

// With every receive buffer in use a packet is dropped and counted (one event for the run of
// drops), and the link recovers as soon as buffers are free again.
TEST_F(HostLinkNetifTest, NoReceiveBufferDropsAndCountsThenRecovers) {
    std::vector<pbuf *> held;
    while (pbuf *p = pbuf_alloc(PBUF_RAW, 1, PBUF_POOL)) {
        held.push_back(p);
    }
    ASSERT_FALSE(held.empty());

    deliver(echo_request(1, 1, "a"));
    deliver(echo_request(1, 2, "b"));
    run();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(hostlink_counters().rx_no_buffer, 2u);
    EXPECT_TRUE(recorded(HOSTLINK_EVLOG_RX_NO_BUFFER));

    for (pbuf *p : held) {
        pbuf_free(p);
    }
    deliver(echo_request(1, 3, "c"));
    run();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(get16(&g_sent[0][26]), 3);
}

}  // namespace
