// tests/sim/hostlink_relay_test.cpp: the host link's relay on 127.0.0.1 against the radio's IP
// stack on the device model: datagrams to the relay's ports reach the radio's services from the
// peer address and their answers come back to the sender; the TCP forward joins a host
// connection to the radio's TCP port, bytes both ways, and ends when either side closes; a newer
// connection takes the place of the one before, and a client that resets behind a window the
// radio closed ends its session at once.
#include "sim/net/hostlink_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
constexpr u16 STALLED_PORT = 4003;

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

// A TCP server on the radio that takes nothing (its window closes once TCP_WND bytes wait) until
// the test lets it, and counts what it sees. Each connection's bytes are kept; a closed window is
// opened by stalled_take().
struct Stalled {
    int accepted = 0;
    int aborted = 0;  // connections the far side reset
    int closed = 0;   // connections the far side closed
    size_t held = 0;  // bytes received and not yet taken (of the newest connection)
    tcp_pcb *newest = nullptr;
};
Stalled g_stalled;

void stalled_server(u16 port) {
    tcp_pcb *pcb = tcp_new();
    ip4_addr_t any;
    ip4_addr_set_any(&any);
    ASSERT_EQ(tcp_bind(pcb, &any, port), ERR_OK);
    pcb = tcp_listen(pcb);
    tcp_accept(pcb, [](void *, tcp_pcb *c, err_t) -> err_t {
        ++g_stalled.accepted;
        g_stalled.newest = c;
        g_stalled.held = 0;
        tcp_arg(c, c);
        tcp_err(c, [](void *arg, err_t) {
            ++g_stalled.aborted;
            if (g_stalled.newest == arg) {
                g_stalled.newest = nullptr;
            }
        });
        tcp_recv(c, [](void *, tcp_pcb *conn, pbuf *p, err_t) -> err_t {
            if (p == nullptr) {
                ++g_stalled.closed;
                if (g_stalled.newest == conn) {
                    g_stalled.newest = nullptr;
                }
                tcp_close(conn);
                return ERR_OK;
            }
            if (g_stalled.newest == conn) {
                g_stalled.held += p->tot_len;
            }
            pbuf_free(p);  // the window stays as it is: tcp_recved only in stalled_take
            return ERR_OK;
        });
        return ERR_OK;
    });
}

// The stalled server takes what its newest connection holds: the window opens again.
void stalled_take() {
    size_t left = g_stalled.held;
    while (g_stalled.newest != nullptr && left > 0) {
        const u16 n = static_cast<u16>(std::min<size_t>(left, 0xFFFF));
        tcp_recved(g_stalled.newest, n);
        left -= n;
    }
    g_stalled.held = 0;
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
        stalled_server(STALLED_PORT);
        g_stalled = {};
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

TEST_F(HostLinkRelayTest, TcpForwardGivesTheNewestConnectionThePlaceOfTheOneBefore) {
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
    ASSERT_EQ(send(second, "y", 1, 0), 1);
    fcntl(second, F_SETFL, O_NONBLOCK);
    std::string second_got;
    bool second_closed = false;
    EXPECT_TRUE(pump_until([&] {
        read_into(first, &got, &closed);
        read_into(second, &second_got, &second_closed);
        return closed && second_got == "y";
    }));
    EXPECT_EQ(got, "x");
    EXPECT_FALSE(second_closed);
    close(second);
    close(first);
}

// A connection whose client sends more than the radio takes and then goes away: a reset ends
// the session at once (the radio's connection is reset too), and the next connection is
// served; one whose close is still queued behind its bytes is replaced by the next.
TEST_F(HostLinkRelayTest, TcpForwardFreesTheSessionOfAClientGoneBehindAClosedWindow) {
    link_.reset();
    HostLinkOptions o;
    o.mode = HostLinkMode::RELAY;
    o.serial_radio_port = STALLED_PORT;
    link_ = std::make_unique<HostLink>(o);
    link_->attach();
    const sockaddr_in to = loopback(link_->serial_port());
    // Fills the radio's window, the forward's held bytes and the sockets' buffers.
    auto flood = [&](int fd) {
        const std::string block(1000, 'f');
        size_t sent = 0;
        pump_until([&] {
            while (sent < 2'000'000) {
                const ssize_t n =
                    send(fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            return g_stalled.held >= TCP_WND;
        });
        EXPECT_GE(g_stalled.held, static_cast<size_t>(TCP_WND));
        // The window stays shut while the client still sends: nothing more gets through.
        pump_until([] { return false; }, std::chrono::milliseconds(600));
        EXPECT_LE(g_stalled.held, static_cast<size_t>(TCP_WND));
    };
    struct Row {
        const char *name;
        bool reset;  // the client resets (else it closes, its bytes still queued)
    };
    const Row rows[] = {{"reset", true}, {"closed", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        g_stalled = {};
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        flood(fd);
        ASSERT_EQ(g_stalled.accepted, 1);
        if (row.reset) {
            const linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            close(fd);
            EXPECT_TRUE(pump_until([] { return g_stalled.aborted == 1; }))
                << "the radio's connection outlived its client's reset";
        } else {
            close(fd);  // its close waits behind the bytes the forward has not read
        }

        // The next client is carried to the radio, and its bytes arrive once it takes them.
        const int next = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(next, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        EXPECT_TRUE(pump_until([] { return g_stalled.accepted == 2 && g_stalled.aborted == 1; }))
            << "accepted " << g_stalled.accepted << " aborted " << g_stalled.aborted;
        ASSERT_EQ(send(next, "next", 4, MSG_NOSIGNAL), 4);
        EXPECT_TRUE(pump_until([] { return g_stalled.held == 4; }));
        stalled_take();
        ASSERT_EQ(send(next, "more", 4, MSG_NOSIGNAL), 4);
        EXPECT_TRUE(pump_until([] { return g_stalled.held == 4; }));
        stalled_take();
        close(next);
        EXPECT_TRUE(pump_until([] { return g_stalled.closed == 1; }));
    }
}

// The radio closes first: the client reads to its end, and the forward is free for the next.
TEST_F(HostLinkRelayTest, TcpForwardEndsTheClientWhenTheRadioCloses) {
    link_.reset();
    HostLinkOptions o;
    o.mode = HostLinkMode::RELAY;
    o.serial_radio_port = STALLED_PORT;
    link_ = std::make_unique<HostLink>(o);
    link_->attach();
    const sockaddr_in to = loopback(link_->serial_port());
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        ASSERT_TRUE(pump_until([&] { return g_stalled.newest != nullptr; }));
        tcp_pcb *radio = g_stalled.newest;
        ASSERT_EQ(tcp_write(radio, "bye", 3, TCP_WRITE_FLAG_COPY), ERR_OK);
        g_stalled.newest = nullptr;
        ASSERT_EQ(tcp_close(radio), ERR_OK);
        std::string got;
        bool closed = false;
        EXPECT_TRUE(pump_until([&] {
            read_into(fd, &got, &closed);
            return closed;
        }));
        EXPECT_EQ(got, "bye");
        close(fd);
    }
    EXPECT_EQ(g_stalled.accepted, 2);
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
