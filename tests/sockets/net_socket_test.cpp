// tests/sockets/net_socket_test.cpp: the network service layer and the packet buffers over the
// radio's lwIP: requests posted to task 10, results through the client's slots, the stack's limits
// reported as results, and buffer chains checked and consumed across segments. The far side is the
// stack's test link and peers (sockets/net_socket.h, "for tests").
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "lwip/err.h"
#include "lwip/pbuf.h"
#include "lwip/stats.h"
#include "sockets/net_socket.h"
#include "sockets/net_socket_internal.h"
#include "tests/board/board_layer_fixture.h"
#include "runtime/message.h"

namespace {

constexpr u32 LINK = 0x0A020001;  // 10.2.0.1: the radio's address on a test link
constexpr u32 PEER = 0x0A020002;  // 10.2.0.2
constexpr u32 NOWHERE = 0x0A090909;  // 10.9.9.9: no interface carries it

struct Event {
    u8 slot;
    u8 socket;
    u32 result;
    u32 value;  // tag, bound port, length, listening socket
    NetBuf *buffer;
    u32 address;
};
std::vector<Event> g_events;

void record(u8 slot, u8 socket, u32 result, u32 value = 0, NetBuf *b = nullptr, u32 a = 0) {
    g_events.push_back({slot, socket, result, value, b, a});
}

const NetClientCallbacks kClient = {
    .open_result = [](const NetOpenEvent *e) { record(0, e->socket, e->result, e->tag); },
    .bind_result = [](const NetBindEvent *e) { record(1, e->socket, e->result, e->port); },
    .connect_result = [](const NetSocketEvent *e) { record(2, e->socket, e->result); },
    .send_result = [](const NetSocketEvent *e) { record(3, e->socket, e->result); },
    .sendto_result = [](const NetSocketEvent *e) { record(4, e->socket, e->result); },
    .sent_notice = [](const NetReportEvent *e) { record(5, e->socket, e->result); },
    .write_result = [](u8 s, u16 length, u32 result) { record(6, s, result, length); },
    .connected = [](u8 s) { record(7, s, 0); },
    .accepted = [](u8 l, u8 s) { record(8, s, 0, l); },
    .acked = [](u8 s, u16 length) { record(9, s, 0, length); },
    .receive =
        [](const NetReceiveEvent *e) {
            record(10, e->socket, 0, e->remote_port, e->buffer, e->remote_address);
        },
    .error = [](const NetSocketEvent *e) { record(11, e->socket, e->result); },
};

class NetSocketTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_events.clear();
        task_create(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        task_resume(TASK_SISCM_LOW_LATENCY);
        run();
        task_release(TASK_SISCM_LOW_LATENCY);
        run();
        net_service_init(0, 1);
        net_test_add_address(LINK);
        client_ = net_client_register(&kClient);
        evlog_test_clear();
    }
    void TearDown() override {
        for (const Event &e : g_events) {
            net_buf_free(e.buffer);
        }
        BoardLayerTest::TearDown();
    }

    // The one event of slot that the last requests produced.
    static Event take(u8 slot) {
        for (size_t i = 0; i < g_events.size(); ++i) {
            if (g_events[i].slot == slot) {
                const Event e = g_events[i];
                g_events.erase(g_events.begin() + static_cast<long>(i));
                return e;
            }
        }
        ADD_FAILURE() << "no event of slot " << int(slot);
        return {};
    }
    Event open(u32 kind, u8 tag = 0x5A) {
        const NetOpenRequest r = {client_, tag, kind};
        net_socket_open(&r);
        run();
        return take(0);
    }
    static Event bind(u8 socket, u32 address, u16 port) {
        const NetAddressRequest r = {socket, address, port};
        net_socket_bind(&r);
        run();
        return take(1);
    }
    u8 udp_socket(u32 address, u16 port) {
        const Event o = open(NET_SOCKET_UDP);
        EXPECT_EQ(o.result, NET_OK);
        EXPECT_EQ(bind(o.socket, address, port).result, NET_OK);
        return o.socket;
    }
    static u32 heap_used() { return static_cast<u32>(lwip_stats.mem.used); }
    static NetBuf *buffer_of(const std::string &text) {
        NetBuf *b = net_buf_alloc(static_cast<u16>(text.size()));
        net_buf_copy_in(b, text.data(), static_cast<u16>(text.size()));
        return b;
    }
    static Event sendto(u8 socket, const std::string &text, u32 address, u16 port) {
        const NetSendToRequest r = {socket, buffer_of(text), address, port};
        net_socket_sendto(&r);
        run();
        return take(4);
    }
    // A TCP server socket on LINK:port with one connection from PEER: (listening, connection).
    std::pair<u8, u8> connection(u16 port) {
        const u8 l = open(NET_SOCKET_TCP).socket;
        EXPECT_EQ(bind(l, LINK, port).result, NET_OK);
        net_socket_listen(l);
        run();
        const u8 s = net_test_connect(port, PEER, 40000);
        run();
        const Event a = take(8);
        EXPECT_EQ(a.value, l);
        EXPECT_EQ(a.socket, s);
        return {l, s};
    }

    u8 client_ = NET_CLIENT_NONE;
};

// ---------------------------------------------------------------------------------------------
// Opening: the socket table and the stack's pools run out separately.

TEST_F(NetSocketTest, OpensFailWhenTheStackOrTheTableRunsOutAndEchoTheTag) {
    std::vector<u8> udp;
    for (int i = 0; i < 8; ++i) {
        const Event e = open(NET_SOCKET_UDP);
        ASSERT_EQ(e.result, NET_OK);
        udp.push_back(e.socket);
    }
    // A ninth UDP socket: the stack has no pcb left; the entry stays free for a TCP socket.
    const Event ninth = open(NET_SOCKET_UDP, 0x33);
    EXPECT_EQ(ninth.result, NET_ERR_NO_SOCKET);
    EXPECT_EQ(ninth.socket, NET_SOCKET_NONE);
    EXPECT_EQ(ninth.value, 0x33u);
    EXPECT_FALSE(net_test_socket_in_use(8));
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(open(NET_SOCKET_TCP).result, NET_OK);
    }
    // All 14 entries in use: a fifteenth open is refused by the table.
    const Event fifteenth = open(NET_SOCKET_TCP, 0x44);
    EXPECT_EQ(fifteenth.result, NET_ERR_NO_SOCKET);
    EXPECT_EQ(fifteenth.socket, NET_SOCKET_NONE);
    EXPECT_EQ(fifteenth.value, 0x44u);
    // Closing one makes room again.
    net_socket_close(udp[3]);
    run();
    EXPECT_EQ(open(NET_SOCKET_UDP).socket, udp[3]);
}

TEST_F(NetSocketTest, BindReportsTheChosenPortAndAPortInUse) {
    const u8 a = open(NET_SOCKET_UDP).socket;
    const Event any = bind(a, 0, 0);
    EXPECT_EQ(any.result, NET_OK);
    EXPECT_NE(any.value, 0u);  // the stack's ephemeral port
    const u8 b = open(NET_SOCKET_UDP).socket;
    EXPECT_EQ(bind(b, LINK, 5683).result, NET_OK);
    const u8 c = open(NET_SOCKET_UDP).socket;
    EXPECT_EQ(bind(c, LINK, 5683).result, NET_ERR_IN_USE);
    const u8 t = open(NET_SOCKET_TCP).socket;
    const u8 t2 = open(NET_SOCKET_TCP).socket;
    EXPECT_EQ(bind(t, LINK, 4001).result, NET_OK);
    EXPECT_EQ(bind(t2, LINK, 4001).result, NET_ERR_IN_USE);
}

// ---------------------------------------------------------------------------------------------
// Datagrams.

TEST_F(NetSocketTest, DatagramsGoBothWaysAndSendingFromAnAddressNoLinkCarriesIsRefused) {
    const u8 s = udp_socket(LINK, 5683);
    ASSERT_TRUE(net_test_datagram(5683, PEER, 7000, "ping", 4));
    run();
    Event rx = take(10);
    EXPECT_EQ(rx.socket, s);
    EXPECT_EQ(rx.address, PEER);
    EXPECT_EQ(rx.value, 7000u);
    char text[8] = {};
    EXPECT_EQ(net_buf_copy_out(rx.buffer, text, sizeof text), 4);
    EXPECT_EQ(std::string(text), "ping");
    net_buf_free(rx.buffer);

    EXPECT_EQ(sendto(s, "pong", PEER, 7000).result, NET_OK);
    NetTestDatagram d{};
    u8 data[16] = {};
    ASSERT_TRUE(net_test_take_datagram(&d, data, sizeof data));
    EXPECT_EQ(d.socket, s);
    EXPECT_EQ(d.address, PEER);
    EXPECT_EQ(d.port, 7000);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), d.length), "pong");

    // Bound to an address no interface carries: nothing is sent, and the buffer is freed.
    const u8 lost = udp_socket(NOWHERE, 6000);
    const u32 used = heap_used();
    EXPECT_EQ(sendto(lost, "x", PEER, 7000).result, NET_ERR_NOT_CONNECTED);
    EXPECT_EQ(heap_used(), used);
    EXPECT_FALSE(net_test_take_datagram(&d, data, sizeof data));
}

TEST_F(NetSocketTest, TheSentNoticeReachesTheSocketsOfItsPortOnly) {
    const u8 a = udp_socket(LINK, 4001);
    udp_socket(LINK, 4002);
    const NetReportSentRequest r = {4001, NET_ERR_INTERFACE};
    net_socket_report_sent(&r);
    run();
    const Event e = take(5);
    EXPECT_EQ(e.socket, a);
    EXPECT_EQ(e.result, NET_ERR_INTERFACE);
    EXPECT_TRUE(g_events.empty());
}

// A client that leaves takes its sockets with it; what arrives before they close is dropped.
TEST_F(NetSocketTest, EventsForAClientThatLeftAreDroppedAndItsSocketsClosed) {
    const u8 s = udp_socket(LINK, 5683);
    const u32 used = heap_used();
    net_client_unregister(client_);
    ASSERT_TRUE(net_test_datagram(5683, PEER, 7000, "late", 4));  // before the close has run
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(recorded(NET_EVLOG_CLIENT_GONE));
    EXPECT_EQ(heap_used(), used);
    run();
    EXPECT_FALSE(net_test_socket_in_use(s));
    EXPECT_EQ(net_test_clients(), 0u);
}

// ---------------------------------------------------------------------------------------------
// TCP.

TEST_F(NetSocketTest, TcpCarriesDataBothWaysAndReportsThePeersClose) {
    const auto [l, s] = connection(4001);
    u32 address = 0;
    u16 port = 0;
    EXPECT_FALSE(net_socket_remote(l, &address, &port));
    net_test_send(s, "hello", 5);
    run();
    Event rx = take(10);
    EXPECT_EQ(rx.address, PEER);
    EXPECT_EQ(rx.value, 40000u);
    EXPECT_EQ(net_buf_len(rx.buffer), 5);
    net_buf_free(rx.buffer);

    static const u8 kReply[] = {'w', 'o', 'r', 'l', 'd'};
    net_socket_write(s, kReply, sizeof kReply);
    run();
    const Event w = take(6);
    EXPECT_EQ(w.result, NET_OK);
    EXPECT_EQ(w.value, 5u);
    u8 got[8] = {};
    EXPECT_EQ(net_test_take_written(s, got, sizeof got), 5u);
    net_test_ack(s);
    run();
    EXPECT_EQ(take(9).value, 5u);

    net_test_receive(s, nullptr, 0, 0, 0);  // the peer closes its side
    run();
    rx = take(10);
    EXPECT_EQ(rx.socket, s);
    EXPECT_EQ(rx.buffer, nullptr);
}

TEST_F(NetSocketTest, AfterAResetWritesAnswerAbortedAndCloseStillCompletes) {
    const auto [l, s] = connection(4001);
    net_test_error(s, NET_ERR_RESET);
    run();
    EXPECT_EQ(take(11).result, NET_ERR_RESET);
    static const u8 kData[] = {1, 2, 3};
    net_socket_write(s, kData, sizeof kData);
    run();
    EXPECT_EQ(take(6).result, NET_ERR_ABORTED);
    static u8 closed = NET_SOCKET_NONE;
    net_socket_close_notify(s, [](const NetSocketEvent *e) {
        EXPECT_EQ(e->result, 0u);
        closed = e->socket;
    });
    run();
    EXPECT_EQ(closed, s);
    EXPECT_FALSE(net_test_socket_in_use(s));
    EXPECT_TRUE(net_test_socket_in_use(l));
}

// ---------------------------------------------------------------------------------------------
// Results and helpers.

TEST(NetResult, StackCodesMapByName) {
    const std::pair<s32, NetResult> table[] = {
        {ERR_OK, NET_OK},           {ERR_MEM, NET_ERR_MEM},
        {ERR_BUF, NET_ERR_BUF},     {ERR_ABRT, NET_ERR_ABORTED},
        {ERR_RST, NET_ERR_RESET},   {ERR_CLSD, NET_ERR_CLOSED},
        {ERR_CONN, NET_ERR_NOT_CONNECTED}, {ERR_VAL, NET_ERR_VALUE},
        {ERR_ARG, NET_ERR_ARGUMENT}, {ERR_RTE, NET_ERR_ROUTE},
        {ERR_USE, NET_ERR_IN_USE},  {ERR_IF, NET_ERR_INTERFACE},
        {ERR_ISCONN, NET_ERR_IS_CONNECTED}, {ERR_TIMEOUT, NET_ERR_OTHER},
        {ERR_INPROGRESS, NET_ERR_OTHER}, {ERR_WOULDBLOCK, NET_ERR_OTHER},
        {ERR_ALREADY, NET_ERR_OTHER}, {-40, NET_ERR_OTHER},
        {3, NET_ERR_OTHER},
    };
    for (const auto &[code, result] : table) {
        EXPECT_EQ(net_result_from_stack(code), result) << "stack code " << code;
    }
}

TEST(NetFormat, DottedQuadFromTheMostSignificantByte) {
    char text[16];
    EXPECT_EQ(net_format_ipv4(0xC0A80102, text, sizeof text), 11);
    EXPECT_STREQ(text, "192.168.1.2");
    EXPECT_EQ(net_format_ipv4(0xFFFFFFFF, text, 8), 15);  // cut, as snprintf does
    EXPECT_STREQ(text, "255.255");
}

// ---------------------------------------------------------------------------------------------
// Packet buffers.

// A chain of segments of the given sizes holding 0, 1, 2, ... in order.
NetBuf *chain_of(std::initializer_list<u16> sizes) {
    NetBuf *head = nullptr;
    u8 next = 0;
    for (u16 n : sizes) {
        NetBuf *b = net_buf_alloc(n);
        std::vector<u8> bytes(n);
        for (u8 &x : bytes) {
            x = next++;
        }
        net_buf_copy_in(b, bytes.data(), n);
        if (head == nullptr) {
            head = b;
        } else {
            net_buf_cat(head, b);
        }
    }
    return head;
}

TEST_F(NetSocketTest, ConsumeReadsAcrossSegmentsAndFreesWhatItPassed) {
    struct Case {
        u16 offset;
        u16 length;
        u16 first;       // value of the first byte read
        int segments_left;
        u16 offset_after;
    };
    const Case cases[] = {
        {6, 10, 6, 1, 8},    // 2 bytes from the 8-byte segment, 8 from the 20-byte one
        {0, 8, 0, 1, 0},     // the first segment exactly: the holder moves on, offset 0
        {2, 26, 2, 0, 0},    // everything: nothing is left
        {0, 3, 0, 2, 3},     // inside the first segment
    };
    for (const Case &c : cases) {
        const u32 used = heap_used();
        NetBuf *holder = chain_of({8, 20});
        EXPECT_EQ(net_buf_len(holder), 28);
        u16 offset = c.offset;
        std::vector<u8> out(c.length);
        net_buf_consume(&holder, out.data(), c.length, &offset);
        for (u16 i = 0; i < c.length; ++i) {
            ASSERT_EQ(out[i], c.first + i) << "offset " << c.offset << " byte " << i;
        }
        int left = 0;
        for (const pbuf *p = reinterpret_cast<const pbuf *>(holder); p != nullptr; p = p->next) {
            ++left;
        }
        EXPECT_EQ(left, c.segments_left) << "offset " << c.offset;
        EXPECT_EQ(offset, c.offset_after) << "offset " << c.offset;
        net_buf_free(holder);
        EXPECT_EQ(heap_used(), used) << "offset " << c.offset;  // every segment freed once
    }
}

TEST_F(NetSocketTest, ConversionsKeepTheBytes) {
    NetBuf *chain = chain_of({3, 4});
    ByteBuffer *bytes = net_buf_take_to_bytebuf(chain);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->unread, 7);
    u8 two[2];
    bbuf_read(bytes, two, 2);  // the read position moves: only the rest comes back
    NetBuf *back = net_buf_take_from_bytebuf(bytes);
    ASSERT_EQ(net_buf_len(back), 5);
    u16 n = 0;
    u8 *heap = net_buf_to_heap(back, &n);
    ASSERT_EQ(n, 5);
    for (u8 i = 0; i < 5; ++i) {
        EXPECT_EQ(heap[i], i + 2);
    }
    net_heap_free(heap);  // the checked heap (lwIP has a mem_free of its own)
    NetBuf *copy = net_buf_copy(back);
    EXPECT_EQ(net_buf_len(copy), 5);
    net_buf_free(copy);
    net_buf_free(back);
}

// The stack's memory is bounded: running out gives null and is counted, never a stop.
TEST_F(NetSocketTest, RunningOutOfBufferMemoryGivesNullAndIsCounted) {
    const u32 before = net_stack_alloc_failures();
    EXPECT_EQ(net_buf_alloc(60000), nullptr);
    std::vector<NetBuf *> held;
    while (NetBuf *b = net_buf_alloc(1000)) {
        held.push_back(b);
        ASSERT_LT(held.size(), 100u);
    }
    EXPECT_EQ(net_stack_alloc_failures(), before + 2);
    for (NetBuf *b : held) {
        net_buf_free(b);
    }
    NetBuf *again = net_buf_alloc(1000);
    EXPECT_NE(again, nullptr);
    net_buf_free(again);
}

TEST_F(NetSocketTest, ADamagedChainIsFatal) {
    NetBuf *chain = chain_of({8, 20});
    reinterpret_cast<pbuf *>(chain)->tot_len = 27;  // no longer its own plus the rest
    EXPECT_EXIT(net_buf_len(chain), testing::ExitedWithCode(EXIT_FATAL), fatal_text(27, 8));
    reinterpret_cast<pbuf *>(chain)->tot_len = 28;
    net_buf_free(chain);
    EXPECT_EQ(net_buf_len(nullptr), 0);  // a null chain passes
}

}  // namespace
