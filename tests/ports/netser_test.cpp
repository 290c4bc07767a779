// tests/ports/netser_test.cpp: the network serial devices on the socket layer and the IP stack:
// the test plays the clients and peers on the far side (the stack's test link and peers), the
// socket layer's events come from task 10 and are handled in PERS (task 11), and the service
// side uses the port functions.
#include "ports/netser.h"

#include <string>
#include <vector>

#include "tests/board/board_layer_fixture.h"
#include "sockets/net_socket.h"
#include "runtime/message.h"

namespace {

constexpr u32 LOCAL = 0x0A010001;   // 10.1.0.1: the radio's bound address, on a test link
constexpr u32 CLIENT = 0x0A010002;  // 10.1.0.2
constexpr u32 OTHER = 0x0A010003;   // 10.1.0.3
constexpr u16 TCP_PORT = 4001;
constexpr u16 UDP_PORT = 5000;

enum : u32 { S_OPENING = 1, S_LISTENING = 3, S_READY = 4, S_DROPPING = 5, S_NONE = 0xFF };

std::vector<u32> g_rx_words;
std::vector<u32> g_tx_words;
void on_rx(u32 word) { g_rx_words.push_back(word); }
void on_tx(u32 word) { g_tx_words.push_back(word); }

std::vector<u8> bytes_of(const std::string &s) { return {s.begin(), s.end()}; }

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &row) const {
        return row.param.name;
    }
};

void port_close_now(PortHandle *h) { h->ops->close(h); }  // as the port's owner would

class NetSerTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_rx_words.clear();
        g_tx_words.clear();
        bind(TASK_SISCM_LOW_LATENCY);
        bind(TASK_PERS);
        if (net_test_clients() == 0) {  // PERS's start hook starts the stack, makes the registry
            msg_post_call(TASK_PERS, [](void *) {
                net_service_init(1, 1);
                netdev_registry_create();
            });
            run();
        }
        ASSERT_EQ(net_test_clients(), 1u);
        net_test_add_address(LOCAL);  // the link the devices bind to
        evlog_test_clear();
        heap_with_registry_ = live_blocks();
    }

    static void bind(u32 task) {
        task_create(task, [](TaskMessage *) {});
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    static u32 live_blocks() {
        MemHeapStats s{};
        mem_heap_stats(&s);
        return s.live_blocks;
    }
    // Every device closed and removed: the registry, its client and every buffer are gone.
    void expect_all_freed() {
        EXPECT_EQ(net_test_clients(), 0u);
        EXPECT_EQ(live_blocks(), heap_with_registry_ - 1);
    }

    PortHandle *open(u32 key, u32 kind, u16 ip_port) {
        PortHandle *h = nullptr;
        EXPECT_EQ(netdev_port_open(key - 5, &h, key, kind, LOCAL, ip_port), 0);
        run();
        return h;
    }
    PortHandle *open_tcp(u32 key = 5) {
        PortHandle *h = open(key, NETDEV_KIND_TCP_SERVER, TCP_PORT);
        EXPECT_EQ(netdev_test_state(key), S_LISTENING);
        return h;
    }
    PortHandle *open_udp(u32 key = 6, u32 kind = NETDEV_KIND_UDP) {
        PortHandle *h = open(key, kind, UDP_PORT);
        EXPECT_EQ(netdev_test_state(key), S_READY);
        return h;
    }
    static u8 connect(u32 address = CLIENT, u16 port = 40000) {
        const u8 s = net_test_connect(TCP_PORT, address, port);
        EXPECT_NE(s, NET_SOCKET_NONE);
        run();
        return s;
    }
    static void send(u8 socket, const std::string &text) {
        net_test_send(socket, text.data(), static_cast<u16>(text.size()));
        run();
    }
    static void datagram(u32 from, u16 from_port, const std::string &text) {
        ASSERT_TRUE(net_test_datagram(UDP_PORT, from, from_port, text.data(),
                                      static_cast<u16>(text.size())));
        run();
    }
    static std::string read_all(PortHandle *h) {
        std::string out;
        std::vector<u8> buf(2000);
        while (u16 n = port_read(h, buf.data(), static_cast<u16>(buf.size()))) {
            out.append(buf.begin(), buf.begin() + n);
        }
        return out;
    }
    static u16 write(PortHandle *h, const std::string &text) {
        const u16 n = port_write(h, text.data(), static_cast<u16>(text.size()));
        run();
        return n;
    }
    static std::string written(u8 socket) {
        std::vector<u8> buf(NET_TEST_CAPTURE_BYTES);
        buf.resize(net_test_take_written(socket, buf.data(), static_cast<u32>(buf.size())));
        return {buf.begin(), buf.end()};
    }
    // What the radio sends until all it wrote is acknowledged: the peer acknowledges as the test
    // asks, the radio sends what it held back meanwhile.
    static std::string drain(u8 socket) {
        std::string out = written(socket);
        for (int i = 0; i < 16 && net_test_unacked(socket) != 0; ++i) {
            net_test_ack(socket);
            run();
            out += written(socket);
        }
        EXPECT_EQ(net_test_unacked(socket), 0u);
        return out;
    }
    struct Sent {
        u32 address;
        u16 port;
        std::string text;
    };
    static std::vector<Sent> datagrams_sent() {
        std::vector<Sent> out;
        NetTestDatagram d{};
        std::vector<u8> buf(2000);
        while (net_test_take_datagram(&d, buf.data(), static_cast<u16>(buf.size()))) {
            out.push_back({d.address, d.port, std::string(buf.begin(), buf.begin() + d.length)});
        }
        return out;
    }

    u32 heap_with_registry_ = 0;
};

// ---------------------------------------------------------------------------------------------
// TCP server.

TEST_F(NetSerTest, TcpServesAClientBothWaysAndListensAgainAfterItLeaves) {
    PortHandle *h = open_tcp();
    EXPECT_EQ(port_device_info(h), 5u);
    EXPECT_EQ(port_tx_space(h), 0);  // no client yet
    const u8 s = connect();
    EXPECT_EQ(netdev_test_state(5), S_READY);
    EXPECT_EQ(port_tx_space(h), NETDEV_TX_RING_BYTES);

    port_notify_rx(h, 8, 0, on_rx);
    send(s, "abc");
    EXPECT_TRUE(g_rx_words.empty());
    send(s, "defgh");  // two buffers chained, 8 bytes: the notification fires with the key
    EXPECT_EQ(g_rx_words, std::vector<u32>{5});
    std::vector<u8> four(4);
    EXPECT_EQ(port_read(h, four.data(), 4), 4);
    EXPECT_EQ(four, bytes_of("abcd"));
    EXPECT_EQ(read_all(h), "efgh");
    run();
    EXPECT_EQ(net_test_recved(s), 8u);  // the window opens by what was read

    // Written bytes stay in the ring until the client acknowledges them.
    EXPECT_EQ(write(h, "hello"), 5);
    EXPECT_EQ(written(s), "hello");
    EXPECT_EQ(port_tx_space(h), NETDEV_TX_RING_BYTES - 5);
    port_notify_tx(h, PORT_LEVEL_REFERENCE, on_tx);
    EXPECT_TRUE(g_tx_words.empty());
    net_test_ack(s);
    run();
    EXPECT_EQ(g_tx_words, std::vector<u32>{5});  // all sent
    EXPECT_EQ(port_tx_space(h), NETDEV_TX_RING_BYTES);

    // The client leaves: reads give nothing, writes are taken and go nowhere.
    send(s, "late");
    net_test_receive(s, nullptr, 0, CLIENT, 40000);  // the peer closed
    run();
    EXPECT_FALSE(net_test_socket_in_use(s));
    EXPECT_EQ(netdev_test_state(5), S_LISTENING);
    EXPECT_EQ(port_tx_space(h), 0);
    EXPECT_EQ(write(h, "lost"), 4);

    // The next client starts afresh: nothing of the last one is left to read.
    const u8 s2 = connect(OTHER, 40001);
    EXPECT_EQ(netdev_test_state(5), S_READY);
    EXPECT_EQ(port_rx_available(h), 0);
    EXPECT_EQ(write(h, "again"), 5);
    EXPECT_EQ(written(s2), "again");
}

// Every way the socket layer reports a lost connection ends it the same way.
struct LossCase {
    const char *name;
    void (*lose)(u8 socket);
};
const LossCase kLossCases[] = {
    {"peer_closed", [](u8 s) { net_test_receive(s, nullptr, 0, CLIENT, 40000); }},
    {"status_conn_lost", [](u8 s) { net_test_status(s, NET_ERR_NOT_CONNECTED); }},
    {"error_aborted", [](u8 s) { net_test_error(s, NET_ERR_ABORTED); }},
    {"error_reset", [](u8 s) { net_test_error(s, NET_ERR_RESET); }},
    {"error_closed", [](u8 s) { net_test_error(s, NET_ERR_CLOSED); }},
    {"status_and_error", [](u8 s) {  // both reports of one loss: the second finds it closing
         net_test_status(s, NET_ERR_NOT_CONNECTED);
         net_test_error(s, NET_ERR_RESET);
     }},
};
void PrintTo(const LossCase &c, std::ostream *os) { *os << c.name; }
class NetSerLoss : public NetSerTest, public testing::WithParamInterface<LossCase> {};
TEST_P(NetSerLoss, TheConnectionClosesOnceAndTheDeviceListensAgain) {
    PortHandle *h = open_tcp();
    const u8 s = connect();
    port_notify_tx(h, 1072, on_tx);  // the ring is empty: fires at once
    EXPECT_EQ(write(h, "pending"), 7);
    port_notify_tx(h, PORT_LEVEL_REFERENCE, on_tx);
    GetParam().lose(s);
    kernel_run_until_blocked();
    EXPECT_EQ(g_tx_words.size(), 2u);  // a waiting writer is woken: writes are taken now
    EXPECT_FALSE(net_test_socket_in_use(s));
    EXPECT_EQ(netdev_test_state(5), S_LISTENING);
    EXPECT_EQ(evlog_test_count(), 0u);
    connect();
    EXPECT_EQ(netdev_test_state(5), S_READY);
}
INSTANTIATE_TEST_SUITE_P(NetSer, NetSerLoss, testing::ValuesIn(kLossCases),
                         CaseName());

// The newest client is served: a terminal whose connection died without a close gets back in.
TEST_F(NetSerTest, ASecondClientReplacesTheFirstEvenWhileItsCloseIsUnderWay) {
    PortHandle *h = open_tcp();
    const u8 first = connect(CLIENT, 40000);
    send(first, "unread");
    EXPECT_EQ(write(h, "unacked"), 7);
    const u8 second = connect(OTHER, 40001);
    EXPECT_EQ(netdev_test_state(5), S_READY);
    EXPECT_FALSE(net_test_socket_in_use(first));
    EXPECT_TRUE(net_test_socket_in_use(second));
    EXPECT_TRUE(recorded(NETDEV_EVLOG_CLIENT_REPLACED));
    // Nothing of the first client is left: its unread data and its unsent bytes are gone.
    EXPECT_EQ(port_rx_available(h), 0);
    EXPECT_EQ(port_tx_space(h), NETDEV_TX_RING_BYTES);
    send(second, "two");
    EXPECT_EQ(read_all(h), "two");
    EXPECT_EQ(write(h, "to second"), 9);
    EXPECT_EQ(written(second), "to second");

    // A client that arrives while the second one's close is still under way is served, and the
    // close's completion afterwards changes nothing.
    net_test_receive(second, nullptr, 0, OTHER, 40001);
    const u8 third = net_test_connect(TCP_PORT, CLIENT, 40002);
    run();
    kernel_run_until_blocked();
    EXPECT_FALSE(net_test_socket_in_use(second));
    EXPECT_TRUE(net_test_socket_in_use(third));
    EXPECT_EQ(netdev_test_state(5), S_READY);
    EXPECT_EQ(write(h, "to third"), 8);
    EXPECT_EQ(written(third), "to third");
    send(third, "three");
    EXPECT_EQ(read_all(h), "three");

    // It leaves like any client: the device listens again.
    net_test_receive(third, nullptr, 0, CLIENT, 40002);
    run();
    EXPECT_EQ(netdev_test_state(5), S_LISTENING);
}

// With a peer set, only the peer's connections count: a stranger cannot take the peer's place.
TEST_F(NetSerTest, WithAPeerSetAStrangerDoesNotReplaceThePeer) {
    PortHandle *h = open_tcp();
    ASSERT_EQ(netdev_set_peer(5, CLIENT, 0), 0);
    const u8 peer = connect(CLIENT, 40000);
    const u8 stranger = net_test_connect(TCP_PORT, OTHER, 40001);
    run();
    EXPECT_FALSE(net_test_socket_in_use(stranger));
    EXPECT_TRUE(recorded(NETDEV_EVLOG_PEER_REFUSED));
    EXPECT_FALSE(recorded(NETDEV_EVLOG_CLIENT_REPLACED));
    EXPECT_TRUE(net_test_socket_in_use(peer));
    EXPECT_EQ(write(h, "still here"), 10);
    EXPECT_EQ(written(peer), "still here");
    // The peer reconnecting replaces its own old connection.
    const u8 again = connect(CLIENT, 40002);
    EXPECT_FALSE(net_test_socket_in_use(peer));
    EXPECT_EQ(write(h, "again"), 5);
    EXPECT_EQ(written(again), "again");
}

TEST_F(NetSerTest, WritesAreTakenWholeOrNotAtAllAndThePiecesKeepTheirOrder) {
    PortHandle *h = open_tcp();
    const u8 s = connect();
    const std::string a(1000, 'a');
    EXPECT_EQ(write(h, a), 1000);
    EXPECT_EQ(write(h, std::string(73, 'x')), 0);  // 72 free
    EXPECT_EQ(drain(s), a);
    EXPECT_EQ(port_tx_space(h), NETDEV_TX_RING_BYTES);
    // 73 bytes end exactly at the end of the storage (1,073 bytes): one piece and an empty one.
    const std::string b(73, 'b');
    EXPECT_EQ(write(h, b), 73);
    const std::string c = "wrapped";
    EXPECT_EQ(write(h, c), 7);
    EXPECT_EQ(net_test_unacked(s), 80u);
    EXPECT_EQ(port_tx_space(h), NETDEV_TX_RING_BYTES - 80);
    EXPECT_EQ(drain(s), b + c);
    // A write across the end of the storage is handed over in two pieces.
    const std::string d(1070, 'd');
    EXPECT_EQ(write(h, d), 1070);
    EXPECT_EQ(drain(s), d);
}

TEST_F(NetSerTest, WithAPeerSetOnlyThatClientIsServed) {
    open_tcp();
    ASSERT_EQ(netdev_set_peer(5, CLIENT, 0), 0);
    const u8 stranger = net_test_connect(TCP_PORT, OTHER, 40000);
    run();
    EXPECT_FALSE(net_test_socket_in_use(stranger));
    EXPECT_TRUE(recorded(NETDEV_EVLOG_PEER_REFUSED));
    EXPECT_EQ(netdev_test_state(5), S_LISTENING);
    connect(CLIENT, 40001);  // any port of the peer's address
    EXPECT_EQ(netdev_test_state(5), S_READY);

    ASSERT_EQ(netdev_set_peer(7, CLIENT, 40005), 1);  // no such device
}

TEST_F(NetSerTest, APeerWithAPortRefusesOtherPortsOfItsAddress) {
    open_tcp();
    ASSERT_EQ(netdev_set_peer(5, CLIENT, 40005), 0);
    const u8 wrong_port = net_test_connect(TCP_PORT, CLIENT, 40004);
    run();
    EXPECT_FALSE(net_test_socket_in_use(wrong_port));
    connect(CLIENT, 40005);
    EXPECT_EQ(netdev_test_state(5), S_READY);
}

// ---------------------------------------------------------------------------------------------
// UDP.

TEST_F(NetSerTest, UdpAnswersTheSenderOfTheLastDatagram) {
    PortHandle *h = open_udp();
    EXPECT_EQ(write(h, "nobody"), 0);  // no datagram yet: nobody to answer
    datagram(CLIENT, 7000, "abc");
    datagram(CLIENT, 7000, "de");
    EXPECT_EQ(read_all(h), "abcde");  // datagrams are one byte stream
    EXPECT_EQ(write(h, "xyz"), 3);
    datagram(OTHER, 7001, "f");
    EXPECT_EQ(write(h, "to other"), 8);
    const std::vector<Sent> sent = datagrams_sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].address, CLIENT);
    EXPECT_EQ(sent[0].port, 7000);
    EXPECT_EQ(sent[0].text, "xyz");
    EXPECT_EQ(sent[1].address, OTHER);
    EXPECT_EQ(sent[1].port, 7001);
    EXPECT_EQ(sent[1].text, "to other");
    EXPECT_EQ(read_all(h), "f");
}

TEST_F(NetSerTest, UdpWithAPeerHearsAndAnswersOnlyThatPeer) {
    PortHandle *h = open_udp();
    ASSERT_EQ(netdev_set_peer(6, CLIENT, 7000), 0);
    EXPECT_EQ(write(h, "first"), 5);  // the peer is known: no datagram needed
    datagram(OTHER, 7000, "spoof");
    datagram(CLIENT, 7001, "wrong port");
    EXPECT_EQ(port_rx_available(h), 0);
    EXPECT_TRUE(recorded(NETDEV_EVLOG_PEER_REFUSED));
    datagram(CLIENT, 7000, "ok");
    EXPECT_EQ(read_all(h), "ok");
    EXPECT_EQ(write(h, "reply"), 5);
    const std::vector<Sent> sent = datagrams_sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const Sent &d : sent) {
        EXPECT_EQ(d.address, CLIENT);
        EXPECT_EQ(d.port, 7000);
    }

    // A peer without a port: answers go to the port of its last datagram.
    ASSERT_EQ(netdev_set_peer(6, CLIENT, 0), 0);
    datagram(CLIENT, 7002, "x");
    EXPECT_EQ(write(h, "y"), 1);
    const std::vector<Sent> later = datagrams_sent();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].port, 7002);
}

TEST_F(NetSerTest, BroadcastUdpWritesToTheBoundNetwork) {
    PortHandle *h = open_udp(6, NETDEV_KIND_UDP_BROADCAST);
    EXPECT_EQ(write(h, "all"), 3);
    datagram(CLIENT, 7000, "hi");
    EXPECT_EQ(write(h, "still all"), 9);
    const std::vector<Sent> sent = datagrams_sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const Sent &d : sent) {
        EXPECT_EQ(d.address, 0x0A0100FFu);  // 10.1.0.255
        EXPECT_EQ(d.port, UDP_PORT);
    }
}

// ---------------------------------------------------------------------------------------------
// Remote events the device cannot use: dropped, recorded, and nothing else changes.

struct DropCase {
    const char *name;
    bool tcp;
    void (*event)(PortHandle *h, u8 socket);  // socket: the connection (TCP) or the UDP socket
    s32 line;
};
const DropCase kDropCases[] = {
    {"tcp_data_from_address_0", true,
     [](PortHandle *, u8 s) { net_test_receive(s, "x", 1, 0, 40000); }, NETDEV_EVLOG_RX_NO_SOURCE},
    {"udp_datagram_from_address_0", false,
     [](PortHandle *, u8 s) { net_test_receive(s, "x", 1, 0, 7000); }, NETDEV_EVLOG_RX_NO_SOURCE},
    {"tcp_unknown_status", true, [](PortHandle *, u8 s) { net_test_status(s, 9); },
     NETDEV_EVLOG_STATUS_CODE},
    {"tcp_unknown_error", true, [](PortHandle *, u8 s) { net_test_error(s, 12); },
     NETDEV_EVLOG_ERROR_CODE},
    {"udp_status", false, [](PortHandle *, u8 s) { net_test_status(s, 3); },
     NETDEV_EVLOG_STATUS_CODE},
    {"udp_error", false, [](PortHandle *, u8 s) { net_test_error(s, 1); },
     NETDEV_EVLOG_ERROR_CODE},
    {"data_for_a_refused_client", true,
     [](PortHandle *, u8) {
         netdev_set_peer(5, CLIENT, 0);  // a stranger is refused
         const u8 refused = net_test_connect(TCP_PORT, OTHER, 40009);
         net_test_send(refused, "sneak", 5);  // in flight while the client is refused
     },
     NETDEV_EVLOG_RX_NO_DEVICE},
    {"udp_no_transmit_buffer", false,
     [](PortHandle *h, u8) {
         net_test_fail_allocs(1);
         EXPECT_EQ(port_write(h, "abc", 3), 0);  // nothing taken: the caller may try again
     },
     NETDEV_EVLOG_TX_NO_BUFFER},
    {"udp_more_than_the_device_holds", false,
     [](PortHandle *, u8 s) {
         const std::vector<u8> big(60000, 0x55);
         net_test_receive(s, big.data(), 60000, CLIENT, 7000);
         net_test_receive(s, big.data(), 6000, CLIENT, 7000);
     },
     NETDEV_EVLOG_RX_FULL},
};
void PrintTo(const DropCase &c, std::ostream *os) { *os << c.name; }
class NetSerDrop : public NetSerTest, public testing::WithParamInterface<DropCase> {};
TEST_P(NetSerDrop, TheEventIsDroppedAndRecorded) {
    const DropCase &c = GetParam();
    PortHandle *h = c.tcp ? open_tcp() : open_udp();
    const u8 s = c.tcp ? connect(CLIENT, 40000) : net_test_socket_at(UDP_PORT);
    const u32 key = c.tcp ? 5 : 6;
    if (!c.tcp) {
        datagram(CLIENT, 7000, "p");  // a peer to answer
        read_all(h);
    }
    c.event(h, s);
    run();
    EXPECT_TRUE(recorded(c.line));
    EXPECT_EQ(netdev_test_state(key), S_READY);
    std::string held = read_all(h);
    EXPECT_TRUE(held.empty() || held.size() == 60000);  // the first of the two big ones stays

    // The device goes on serving, and nothing dropped is left on the heap.
    if (c.tcp) {
        send(s, "next");
    } else {
        datagram(CLIENT, 7000, "next");
    }
    EXPECT_EQ(read_all(h), "next");
    EXPECT_EQ(write(h, "out"), 3);
    datagrams_sent();
    port_close_now(h);
    run();
    expect_all_freed();
}
INSTANTIATE_TEST_SUITE_P(NetSer, NetSerDrop, testing::ValuesIn(kDropCases),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// Port operations, closing and removal.

TEST_F(NetSerTest, NotificationsFireOncePerArmingAndOnTimeout) {
    PortHandle *h = open_udp();
    PortConfig cfg{};
    port_get_config(h, &cfg);  // no configuration slots: the default
    EXPECT_EQ(cfg.baud_code, PORT_CONFIG_DEFAULT.baud_code);
    EXPECT_EQ(cfg.xoff, PORT_CONFIG_DEFAULT.xoff);

    port_notify_rx(h, 2, 0, on_rx);
    datagram(CLIENT, 7000, "ab");
    datagram(CLIENT, 7000, "cd");
    EXPECT_EQ(g_rx_words, std::vector<u32>{6});
    port_notify_rx(h, 2, 0, on_rx);  // 4 waiting: fires inside the arm
    EXPECT_EQ(g_rx_words.size(), 2u);
    port_discard_rx(h);
    EXPECT_EQ(port_rx_available(h), 0);

    port_notify_rx(h, 1, 0, on_rx);
    port_cancel_rx_notify(h);
    datagram(CLIENT, 7000, "e");
    EXPECT_EQ(g_rx_words.size(), 2u);

    port_discard_rx(h);
    port_notify_rx(h, 5, 300, on_rx);  // a time-out fires it with fewer bytes
    advance_ms(200);
    EXPECT_EQ(g_rx_words.size(), 2u);
    advance_ms(200);
    EXPECT_EQ(g_rx_words.size(), 3u);

    port_notify_tx(h, PORT_LEVEL_REFERENCE, on_tx);  // nothing waits to go out
    EXPECT_EQ(g_tx_words, std::vector<u32>{6});
}

TEST_F(NetSerTest, ClosingRemovesEveryDeviceAndTheRegistryWithTheLast) {
    PortHandle *tcp = open_tcp(5);
    PortHandle *udp = open_udp(6);
    const u8 s = connect();
    send(s, "unread");
    EXPECT_EQ(write(tcp, "unacked"), 7);
    port_close_now(tcp);
    run();
    EXPECT_FALSE(net_test_socket_in_use(s));
    EXPECT_EQ(net_test_socket_at(TCP_PORT), NET_SOCKET_NONE);
    EXPECT_EQ(netdev_test_state(5), S_NONE);
    EXPECT_EQ(netdev_test_state(6), S_READY);
    EXPECT_EQ(net_test_clients(), 1u);
    datagram(CLIENT, 7000, "unread too");
    port_close_now(udp);
    run();
    EXPECT_EQ(netdev_test_state(6), S_NONE);
    expect_all_freed();
}

TEST_F(NetSerTest, ADeviceClosedBeforeItsSocketOpensClosesThatSocketWhenItDoes) {
    PortHandle *h = nullptr;
    ASSERT_EQ(netdev_port_open(0, &h, 5, NETDEV_KIND_TCP_SERVER, LOCAL, TCP_PORT), 0);
    EXPECT_EQ(netdev_test_state(5), S_OPENING);
    port_close_now(h);  // the open result is still on its way
    run();
    EXPECT_EQ(netdev_test_state(5), S_NONE);
    for (u8 s = 0; s < NET_SOCKET_MAX; ++s) {
        EXPECT_FALSE(net_test_socket_in_use(s)) << "socket " << int(s);
    }
    expect_all_freed();
}

TEST_F(NetSerTest, AClientArrivingWhileTheDeviceClosesIsClosedWithIt) {
    PortHandle *h = open_tcp();
    const u8 s = net_test_connect(TCP_PORT, CLIENT, 40000);  // accepted after the close
    port_close_now(h);
    run();
    EXPECT_FALSE(net_test_socket_in_use(s));
    EXPECT_EQ(netdev_test_state(5), S_NONE);
    expect_all_freed();
}

}  // namespace
