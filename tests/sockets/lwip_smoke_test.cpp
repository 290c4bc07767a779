// tests/sockets/lwip_smoke_test.cpp: lwIP as the radio builds it (net/lwip_port) starts, parses and
// checksums as the protocols define, and carries UDP and TCP over its 127.0.0.1 interface.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "lwip/inet_chksum.h"
#include "lwip/init.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"

#include "platform/types.h"

namespace {

// Each test runs in its own process, so lwIP starts from scratch in every one.
class LwipSmoke : public testing::Test {
  protected:
    void SetUp() override { lwip_init(); }

    static ip4_addr_t loopback() {
        ip4_addr_t a;
        IP4_ADDR(&a, 127, 0, 0, 1);
        return a;
    }

    // Delivers what the loopback interface holds until nothing is left: without a system layer
    // the caller moves looped packets, and each delivery may queue an answer.
    static void deliver_all() {
        netif *lo = netif_find("lo0");
        ASSERT_NE(lo, nullptr);
        for (int round = 0; lo->loop_first != nullptr; ++round) {
            ASSERT_LT(round, 100) << "the loopback interface never drains";
            netif_poll(lo);
        }
    }
};

struct AtonCase {
    const char *text;
    bool valid;
    u32 host_order;  // the address when valid
};
const AtonCase kAtonCases[] = {
    {"127.0.0.1", true, 0x7F000001},
    {"127.1", true, 0x7F000001},       // a.b: b fills the low 24 bits
    {"127.0.1", true, 0x7F000001},     // a.b.c: c fills the low 16 bits
    {"0x7f.0.0.1", true, 0x7F000001},  // hexadecimal part
    {"0177.0.0.1", true, 0x7F000001},  // octal part
    {"127.0.0.255", true, 0x7F0000FF},
    {"127.0.0.256", false, 0},
    {"127.0.0.1.1", false, 0},
    {"127..0.1", false, 0},
    {"127.0.0.1x", false, 0},
    {"", false, 0},
};

TEST_F(LwipSmoke, ParsesDottedAddressesAndRefusesMalformedOnes) {
    for (const AtonCase &c : kAtonCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        ip4_addr_t a;
        ip4_addr_set_zero(&a);
        ASSERT_EQ(ip4addr_aton(c.text, &a) != 0, c.valid);
        if (c.valid) {
            EXPECT_EQ(lwip_ntohl(ip4_addr_get_u32(&a)), c.host_order);
        }
    }
    const ip4_addr_t lo = loopback();
    EXPECT_STREQ(ip4addr_ntoa(&lo), "127.0.0.1");
}

TEST_F(LwipSmoke, InternetChecksumOfFixedBytes) {
    // The four-word example of the checksum's definition, and the same with an odd byte.
    const std::array<u8, 9> words = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7, 0xAB};
    std::array<u8, 2> sum{};
    const u16 even = inet_chksum(words.data(), 8);
    std::memcpy(sum.data(), &even, 2);  // the result is in network order
    EXPECT_EQ(sum, (std::array<u8, 2>{0x22, 0x0D}));
    const u16 odd = inet_chksum(words.data(), 9);  // the odd byte is padded with a zero
    std::memcpy(sum.data(), &odd, 2);
    EXPECT_EQ(sum, (std::array<u8, 2>{0x77, 0x0C}));

    // An IPv4 header, 127.0.0.1 to 127.0.0.1: its checksum field, then the whole header sums to 0.
    std::array<u8, 20> header = {0x45, 0x00, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11,
                                 0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01};
    const u16 field = inet_chksum(header.data(), header.size());
    std::memcpy(&header[10], &field, 2);
    EXPECT_EQ(header[10], 0x7C);
    EXPECT_EQ(header[11], 0xCE);
    EXPECT_EQ(inet_chksum(header.data(), header.size()), 0);
}

TEST_F(LwipSmoke, UdpBindRefusesATakenPortAndPicksAFreeOne) {
    const ip4_addr_t lo = loopback();
    udp_pcb *a = udp_new();
    udp_pcb *b = udp_new();
    udp_pcb *c = udp_new();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);

    EXPECT_EQ(udp_bind(a, &lo, 5683), ERR_OK);
    EXPECT_EQ(a->local_port, 5683);
    EXPECT_EQ(udp_bind(b, &lo, 5683), ERR_USE);
    EXPECT_EQ(udp_bind(c, &lo, 0), ERR_OK);  // 0: lwIP picks from its dynamic range
    EXPECT_GE(c->local_port, 0xC000);
    EXPECT_NE(c->local_port, a->local_port);

    udp_remove(a);
    udp_remove(b);
    udp_remove(c);
}

struct Received {
    std::string data;
    u16 from_port = 0;
    u32 from_addr = 0;
    int count = 0;
};

void udp_received(void *arg, udp_pcb *, pbuf *p, const ip_addr_t *addr, u16_t port) {
    auto *r = static_cast<Received *>(arg);
    r->data.assign(p->tot_len, '\0');
    pbuf_copy_partial(p, r->data.data(), p->tot_len, 0);
    r->from_addr = lwip_ntohl(ip4_addr_get_u32(addr));
    r->from_port = port;
    ++r->count;
    pbuf_free(p);
}

TEST_F(LwipSmoke, UdpDatagramCrossesTheLoopbackInterface) {
    const ip4_addr_t lo = loopback();
    udp_pcb *sender = udp_new();
    udp_pcb *receiver = udp_new();
    ASSERT_EQ(udp_bind(sender, &lo, 40000), ERR_OK);
    ASSERT_EQ(udp_bind(receiver, &lo, 5683), ERR_OK);
    Received got;
    udp_recv(receiver, udp_received, &got);

    const char payload[] = "radio";
    pbuf *p = pbuf_alloc(PBUF_TRANSPORT, sizeof payload - 1, PBUF_RAM);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pbuf_take(p, payload, sizeof payload - 1), ERR_OK);
    ASSERT_EQ(udp_sendto(sender, p, &lo, 5683), ERR_OK);
    pbuf_free(p);
    EXPECT_EQ(got.count, 0);  // queued on the loopback interface until it is polled

    deliver_all();
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.data, "radio");
    EXPECT_EQ(got.from_addr, 0x7F000001u);
    EXPECT_EQ(got.from_port, 40000);

    udp_remove(sender);
    udp_remove(receiver);
}

struct TcpSides {
    tcp_pcb *accepted = nullptr;
    bool connected = false;
    std::string server_got;
};

err_t tcp_server_recv(void *arg, tcp_pcb *pcb, pbuf *p, err_t) {
    auto *s = static_cast<TcpSides *>(arg);
    if (p == nullptr) {  // the peer closed
        return ERR_OK;
    }
    std::string chunk(p->tot_len, '\0');
    pbuf_copy_partial(p, chunk.data(), p->tot_len, 0);
    s->server_got += chunk;
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    return ERR_OK;
}

err_t tcp_server_accept(void *arg, tcp_pcb *pcb, err_t err) {
    auto *s = static_cast<TcpSides *>(arg);
    s->accepted = pcb;
    tcp_arg(pcb, s);
    tcp_recv(pcb, tcp_server_recv);
    return err;
}

err_t tcp_client_connected(void *arg, tcp_pcb *, err_t err) {
    static_cast<TcpSides *>(arg)->connected = (err == ERR_OK);
    return ERR_OK;
}

TEST_F(LwipSmoke, TcpConnectsAndCarriesDataOverTheLoopbackInterface) {
    const ip4_addr_t lo = loopback();
    TcpSides sides;

    tcp_pcb *listener = tcp_new();
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(tcp_bind(listener, &lo, 2323), ERR_OK);
    listener = tcp_listen(listener);
    ASSERT_NE(listener, nullptr);
    tcp_arg(listener, &sides);
    tcp_accept(listener, tcp_server_accept);

    tcp_pcb *client = tcp_new();
    ASSERT_NE(client, nullptr);
    tcp_arg(client, &sides);
    ASSERT_EQ(tcp_connect(client, &lo, 2323, tcp_client_connected), ERR_OK);
    deliver_all();
    ASSERT_TRUE(sides.connected);
    ASSERT_NE(sides.accepted, nullptr);
    EXPECT_EQ(sides.accepted->remote_port, client->local_port);

    const char line[] = "status\r\n";
    ASSERT_EQ(tcp_write(client, line, sizeof line - 1, TCP_WRITE_FLAG_COPY), ERR_OK);
    ASSERT_EQ(tcp_output(client), ERR_OK);
    deliver_all();
    EXPECT_EQ(sides.server_got, "status\r\n");

    EXPECT_EQ(tcp_close(client), ERR_OK);
    EXPECT_EQ(tcp_close(sides.accepted), ERR_OK);
    EXPECT_EQ(tcp_close(listener), ERR_OK);
    deliver_all();
}

}  // namespace
