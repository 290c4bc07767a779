// tests/sim/hostlink_relay_test.cpp: the host link's relay on 127.0.0.1 against the radio's IP
// stack on the device model: datagrams to the relay's ports reach the radio's services from the
// peer address and their answers come back to the sender; the TCP forward joins a host
// connection to the radio's TCP port, bytes both ways, and ends when either side closes.
#include "sim/net/hostlink_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "lwip/init.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "sockets/hostlink_netif.h"
#include "tests/board/board_layer_fixture.h"

namespace {

using sim::net::HostLink;
using sim::net::HostLinkMode;
using sim::net::HostLinkOptions;

constexpr u16 OTAP_PORT = 49300;
constexpr u16 SERIAL_PORT = 4001;
constexpr u16 CLOSED_PORT = 4002;

u32 g_last_source = 0;  // the source address the radio's last datagram came from

void udp_echo(u16 port) {
    udp_pcb *pcb = udp_new();
    ip4_addr_t any;
    ip4_addr_set_any(&any);
    ASSERT_EQ(udp_bind(pcb, &any, port), ERR_OK);
    udp_recv(
        pcb,
        [](void *, udp_pcb *upcb, pbuf *p, const ip_addr_t *addr, u16_t from) {
            g_last_source = lwip_ntohl(ip4_addr_get_u32(addr));
            udp_sendto(upcb, p, addr, from);
            pbuf_free(p);
        },
        nullptr);
}

// A TCP echo on the radio: every byte comes back; the peer's close closes it.
err_t tcp_echo_recv(void *, tcp_pcb *pcb, pbuf *p, err_t) {
    if (p == nullptr) {
        tcp_close(pcb);
        return ERR_OK;
    }
    for (pbuf *q = p; q != nullptr; q = q->next) {
        tcp_write(pcb, q->payload, q->len, TCP_WRITE_FLAG_COPY);
    }
    tcp_output(pcb);
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    return ERR_OK;
}

void tcp_echo(u16 port) {
    tcp_pcb *pcb = tcp_new();
    ip4_addr_t any;
    ip4_addr_set_any(&any);
    ASSERT_EQ(tcp_bind(pcb, &any, port), ERR_OK);
    pcb = tcp_listen(pcb);
    tcp_accept(pcb, [](void *, tcp_pcb *c, err_t) -> err_t {
        tcp_recv(c, tcp_echo_recv);
        return ERR_OK;
    });
}

int host_socket(int type) {
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK, 0);
    EXPECT_GE(fd, 0);
    return fd;
}

sockaddr_in loopback(u16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

class HostLinkRelayTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        task_create(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        task_resume(TASK_SISCM_LOW_LATENCY);
        run();
        task_release(TASK_SISCM_LOW_LATENCY);
        run();
        lwip_init();
        hostlink_netif_start();
        run();
        udp_echo(5683);
        udp_echo(OTAP_PORT);
        tcp_echo(SERIAL_PORT);
        HostLinkOptions o;
        o.mode = HostLinkMode::RELAY;
        o.otap_radio_port = OTAP_PORT;
        o.serial_radio_port = SERIAL_PORT;
        link_ = std::make_unique<HostLink>(o);
        link_->attach();
    }
    void TearDown() override {
        link_.reset();
        BoardLayerTest::TearDown();
    }

    // Runs the radio (its stack's TCP timer included) until done() holds or limit of host time.
    static bool pump_until(const std::function<bool()> &done,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        u32 round = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            kernel_advance_ms(1);
            if (++round % 25 == 0) {
                tcp_tmr();
            }
            usleep(200);
        }
        return done();
    }

    // Bytes a nonblocking socket yields until n are in or it closes; "closed" marks its end.
    static bool read_into(int fd, std::string *out, bool *closed) {
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            out->append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            *closed = true;
        }
        return n > 0;
    }

    std::unique_ptr<HostLink> link_;
};

TEST_F(HostLinkRelayTest, DatagramsReachTheRadioFromThePeerAndAnswersReturnToTheSender) {
    struct Row {
        u16 relay_port;
        size_t bytes;
        bool relayed;  // a datagram above what one packet on the link carries is dropped
    };
    const Row rows[] = {
        {link_->coap_port(), 5, true},
        {link_->otap_port(), 40, true},
        {link_->coap_port(), 1500 - 28, true},
        {link_->coap_port(), 1500 - 28 + 1, false},
    };
    ASSERT_NE(link_->coap_port(), 0);
    ASSERT_NE(link_->otap_port(), link_->coap_port());
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.relay_port << " " << row.bytes);
        const int fd = host_socket(SOCK_DGRAM);
        std::string sent(row.bytes, '\0');
        for (size_t i = 0; i < sent.size(); ++i) {
            sent[i] = static_cast<char>('a' + i % 26);
        }
        const sockaddr_in to = loopback(row.relay_port);
        ASSERT_EQ(sendto(fd, sent.data(), sent.size(), 0, reinterpret_cast<const sockaddr *>(&to),
                         sizeof to),
                  static_cast<ssize_t>(sent.size()));
        std::string got(2000, '\0');
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        ssize_t n = -1;
        g_last_source = 0;
        const bool answered = pump_until([&] {
            n = recvfrom(fd, got.data(), got.size(), 0, reinterpret_cast<sockaddr *>(&from), &flen);
            return n >= 0;
        }, row.relayed ? std::chrono::seconds(10) : std::chrono::seconds(1));
        EXPECT_EQ(answered, row.relayed);
        if (answered) {
            EXPECT_EQ(got.substr(0, static_cast<size_t>(n)), sent);
            EXPECT_EQ(ntohs(from.sin_port), row.relay_port);  // from the port it was sent to
            EXPECT_EQ(g_last_source, HOSTLINK_DEFAULT_PEER_ADDRESS);
        }
        close(fd);
    }
}

TEST_F(HostLinkRelayTest, TcpForwardCarriesBytesBothWaysUntilTheHostCloses) {
    std::string sent;
    for (int i = 0; sent.size() < 6000; ++i) {
        sent += "line " + std::to_string(i) + "\n";
    }
    for (int connection = 0; connection < 2; ++connection) {  // the forward serves one after another
        SCOPED_TRACE(connection);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in to = loopback(link_->serial_port());
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        ASSERT_EQ(send(fd, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
        fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string got;
        bool closed = false;
        EXPECT_TRUE(pump_until([&] {
            while (read_into(fd, &got, &closed)) {
            }
            return got.size() >= sent.size() || closed;
        }));
        EXPECT_EQ(got, sent);
        EXPECT_FALSE(closed);

        shutdown(fd, SHUT_WR);  // the radio's side closes in turn
        EXPECT_TRUE(pump_until([&] {
            read_into(fd, &got, &closed);
            return closed;
        }));
        close(fd);
    }
}

TEST_F(HostLinkRelayTest, TcpForwardRefusesASecondConnectionWhileOneIsOpen) {
    const int first = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(link_->serial_port());
    ASSERT_EQ(connect(first, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    ASSERT_EQ(send(first, "x", 1, 0), 1);
    fcntl(first, F_SETFL, O_NONBLOCK);
    std::string got;
    bool closed = false;
    ASSERT_TRUE(pump_until([&] {
        read_into(first, &got, &closed);
        return got == "x";
    }));

    const int second = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(second, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    fcntl(second, F_SETFL, O_NONBLOCK);
    std::string none;
    bool second_closed = false;
    EXPECT_TRUE(pump_until([&] {
        read_into(second, &none, &second_closed);
        return second_closed;
    }));
    close(second);
    close(first);
}

TEST_F(HostLinkRelayTest, TcpForwardToAPortNothingListensOnClosesTheHostConnection) {
    link_.reset();
    HostLinkOptions o;
    o.mode = HostLinkMode::RELAY;
    o.serial_radio_port = CLOSED_PORT;
    link_ = std::make_unique<HostLink>(o);
    link_->attach();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(link_->serial_port());
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string got;
    bool closed = false;
    EXPECT_TRUE(pump_until([&] {
        read_into(fd, &got, &closed);
        return closed;
    }));
    EXPECT_TRUE(got.empty());
    close(fd);
}

}  // namespace
