// tests/ports/swport_test.cpp: the software ports: group ports (broadcast, the smallest-space
// rule, notifications), pipe ports between a service thread and a client task, the sink port
// (each message once, the count taken) and the null port.
#include "ports/swport.h"

#include <numeric>
#include <string>
#include <vector>

#include "tests/board/board_layer_fixture.h"
#include "runtime/message.h"
#include "tests/board/thread_runner.h"

namespace {

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &row) const {
        return row.param.name;
    }
};

std::vector<u8> bytes(u32 n, u8 first = 0) {
    std::vector<u8> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

std::vector<u8> read_all(PortHandle *h) {
    std::vector<u8> out(700);
    out.resize(port_read(h, out.data(), static_cast<u16>(out.size())));
    return out;
}

u32 g_fired;
std::vector<u32> g_words;
void on_notify(u32 word) {
    ++g_fired;
    g_words.push_back(word);
}

class SwPortTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_fired = 0;
        g_words.clear();
        evlog_test_clear();
    }
    // Binds a mailbox task that handles only deferred calls.
    static void bind(u32 task) {
        task_create(task, [](TaskMessage *) {});
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    ThreadRunner threads;
};

// ---------------------------------------------------------------------------------------------
// Group ports. Group operations take the group lock, so they run in threads.

class GroupTest : public SwPortTest {
  protected:
    void SetUp() override {
        SwPortTest::SetUp();
        for (u32 i = 0; i < 3; ++i) {
            ASSERT_EQ(group_port_open(&g[i], 3 + i), 0);
        }
    }
    void link(u32 count) {
        PortHandle *list[] = {g[0], g[1], g[2]};
        port_link(list, count);
    }
    void in_thread(std::function<void()> body) { ASSERT_TRUE(threads.run(std::move(body))); }
    PortHandle *g[3]{};
};

TEST_F(GroupTest, BytesWrittenToOneMemberReachTheOthersAndReadingWakesTheWriter) {
    in_thread([&] {
        link(2);
        port_notify_tx(g[0], 600, on_notify);  // all 600 free: fires at once
        EXPECT_EQ(g_words, std::vector<u32>{3});
        const std::vector<u8> data = bytes(100);
        EXPECT_EQ(port_write(g[0], data.data(), 100), 100);
        EXPECT_EQ(port_rx_available(g[0]), 0);
        EXPECT_EQ(port_rx_available(g[1]), 100);
        EXPECT_EQ(port_tx_space(g[0]), 500);
        port_notify_tx(g[0], 600, on_notify);
        EXPECT_EQ(g_fired, 1u);
        EXPECT_EQ(read_all(g[1]), data);
        EXPECT_EQ(g_words, (std::vector<u32>{3, 3}));  // port 4's read set port 3's trigger
        EXPECT_TRUE(read_all(g[0]).empty());
    });
}

TEST_F(GroupTest, ReceiveNotificationFiresOnceWithTheDeviceWordUntilReArmed) {
    in_thread([&] {
        link(3);
        port_notify_rx(g[2], 10, 0, on_notify);
        const std::vector<u8> data = bytes(8);
        port_write(g[0], data.data(), 8);
        EXPECT_EQ(g_fired, 0u);
        port_write(g[1], data.data(), 8);
        EXPECT_EQ(g_words, std::vector<u32>{5});
        port_write(g[1], data.data(), 8);
        EXPECT_EQ(g_fired, 1u);           // not armed any more
        port_notify_rx(g[2], 10, 0, on_notify);
        EXPECT_EQ(g_fired, 2u);           // 24 bytes wait: fires inside the arm
        port_discard_rx(g[2]);
        EXPECT_EQ(port_rx_available(g[2]), 0);
        port_notify_rx(g[2], 1, 0, on_notify);
        port_cancel_rx_notify(g[2]);
        port_write(g[0], data.data(), 8);
        EXPECT_EQ(g_fired, 2u);
    });
}

// A write takes at most the smallest free space among the other members, and every other
// member gets exactly the bytes taken: a writer that retries the rest repeats nothing.
struct GroupCase {
    const char *name;
    u32 members;          // linked: g[0] .. g[members - 1]; g[0] writes
    u16 fill_member_1;    // bytes already waiting at g[1] (written there by g[2])
    u16 len;
    u16 taken;
};
const GroupCase kGroupCases[] = {
    {"all_empty_700", 3, 0, 700, 600},
    {"one_nearly_full", 3, 500, 300, 100},
    {"within_space", 3, 500, 100, 100},
    {"one_full", 3, 600, 50, 0},
    {"writer_alone", 1, 0, 700, 600},
    {"writer_alone_short", 1, 0, 20, 20},
};
class GroupWrite : public GroupTest, public testing::WithParamInterface<GroupCase> {};
TEST_P(GroupWrite, EveryMemberTakesTheSameBytes) {
    const GroupCase &c = GetParam();
    in_thread([&] {
        link(c.members);
        if (c.fill_member_1 != 0) {
            const std::vector<u8> filler(c.fill_member_1, 0xEE);
            ASSERT_EQ(port_write(g[2], filler.data(), c.fill_member_1), c.fill_member_1);
            read_all(g[0]);
        }
        const std::vector<u8> data = bytes(c.len, 1);
        EXPECT_EQ(port_write(g[0], data.data(), c.len), c.taken);
        const std::vector<u8> taken(data.begin(), data.begin() + c.taken);
        for (u32 m = 1; m < c.members; ++m) {
            std::vector<u8> got = read_all(g[m]);
            if (m == 1) {
                got.erase(got.begin(), got.begin() + c.fill_member_1);
            }
            EXPECT_EQ(got, taken) << "member " << m;
        }
    });
}
INSTANTIATE_TEST_SUITE_P(SwPort, GroupWrite, testing::ValuesIn(kGroupCases), CaseName());

TEST_F(GroupTest, ARetryingWriterDeliversEachByteOnceToEveryMember) {
    in_thread([&] {
        link(3);
        const std::vector<u8> filler(450, 0xEE);
        port_write(g[2], filler.data(), 450);  // g[1] has 150 free, g[0] too
        read_all(g[0]);
        const std::vector<u8> data = bytes(400, 1);
        std::vector<u8> at1, at2;
        u32 sent = 0;
        for (int round = 0; sent < data.size() && round < 10; ++round) {
            sent += port_write(g[0], data.data() + sent, static_cast<u16>(data.size() - sent));
            std::vector<u8> r1 = read_all(g[1]);
            std::vector<u8> r2 = read_all(g[2]);
            at1.insert(at1.end(), r1.begin(), r1.end());
            at2.insert(at2.end(), r2.begin(), r2.end());
        }
        at1.erase(at1.begin(), at1.begin() + 450);
        EXPECT_EQ(sent, 400u);
        EXPECT_EQ(at1, data);
        EXPECT_EQ(at2, data);
    });
}

TEST_F(GroupTest, AfterUnlinkAWriteReachesNoOtherPort) {
    in_thread([&] {
        link(3);
        group_unlink();
        const std::vector<u8> data = bytes(700);
        EXPECT_EQ(port_write(g[0], data.data(), 700), 600);
        EXPECT_EQ(port_rx_available(g[1]), 0);
        EXPECT_EQ(port_rx_available(g[2]), 0);
        EXPECT_TRUE(recorded(GROUP_EVLOG_WRITER_NOT_MEMBER));
    });
}

TEST_F(GroupTest, ALinkOfAnotherKindIsRefused) {
    PortHandle *null_port = nullptr;
    null_port_open(&null_port, 14);
    in_thread([&] {
        link(2);
        PortHandle *mixed[] = {g[0], null_port};
        port_link(mixed, 2);
        EXPECT_TRUE(recorded(GROUP_EVLOG_LINK_KIND));
        const std::vector<u8> data = bytes(10);
        port_write(g[0], data.data(), 10);
        EXPECT_EQ(port_rx_available(g[1]), 10);  // the old link stands
    });
}

TEST_F(GroupTest, ClosingAMemberTakesItOutOfTheGroup) {
    in_thread([&] {
        link(3);
        PortHandle *closed = g[1];
        closed->ops->close(closed);
        const std::vector<u8> data = bytes(10);
        EXPECT_EQ(port_write(g[0], data.data(), 10), 10);
        EXPECT_EQ(port_rx_available(g[2]), 10);
    });
}

// ---------------------------------------------------------------------------------------------
// Pipe ports: the service in a test thread, the client in the BLUETOOTH_MAIN task.

struct Client {
    PortHandle *port = nullptr;
    std::vector<u8> received;          // what the consumer was handed
    std::vector<u8> to_send;           // what the producer still has to give
    u32 deliveries = 0;
    u32 room = 0;
    u8 *destination = nullptr;         // an open data request
    bool consume_at_once = true;
    u32 pending = 0;                   // bytes of a delivery not yet consumed
};
Client g_client;

void client_consumer(PortHandle *port, u32 argument, u32 count, const u8 *data) {
    EXPECT_EQ(argument, 77u);
    ++g_client.deliveries;
    g_client.received.insert(g_client.received.end(), data, data + count);
    if (g_client.consume_at_once) {
        pipe_consumed(port, count);
    } else {
        g_client.pending = count;
    }
}
void client_give(PortHandle *port) {
    const u32 n = std::min<u32>(g_client.room, static_cast<u32>(g_client.to_send.size()));
    std::copy_n(g_client.to_send.begin(), n, g_client.destination);
    g_client.to_send.erase(g_client.to_send.begin(), g_client.to_send.begin() + n);
    g_client.destination = nullptr;
    pipe_produced(port, n);
}
void client_producer(PortHandle *port, u32 argument, u32 room, u8 *destination) {
    EXPECT_EQ(argument, 77u);
    g_client.room = room;
    g_client.destination = destination;
    if (!g_client.to_send.empty()) {
        client_give(port);
    }  // else the request stays open until there is data
}

class PipeTest : public SwPortTest {
  protected:
    void SetUp() override {
        SwPortTest::SetUp();
        g_client = Client{};
        ASSERT_EQ(pipe_port_open(&pipe, 13), 0);
        g_client.port = pipe;
        bind(TASK_BLUETOOTH_MAIN);
    }
    static void in_client(MsgCallFn fn) {
        msg_post_call(TASK_BLUETOOTH_MAIN, fn);
        run();
    }
    static void attach() {
        in_client([](void *) {
            pipe_set_client(g_client.port, 77, client_producer, client_consumer);
        });
    }
    PortHandle *pipe = nullptr;
};

TEST_F(PipeTest, BytesCrossBothWaysBetweenAServiceAndItsClientTask) {
    attach();
    // Service to client: more than the pipe holds; the writer waits while it is full.
    const std::vector<u8> out = bytes(1500, 3);
    u16 written = 0;
    threads.start_only([&] { written = port_write_wait(pipe, out.data(), 1500); });
    run();
    EXPECT_EQ(written, 1500);
    EXPECT_EQ(g_client.received, out);
    EXPECT_EQ(port_tx_space(pipe), PIPE_BYTES);

    // Client to service: the open request is answered later, and the service reads it.
    g_client.to_send = bytes(50, 9);
    in_client([](void *) { client_give(g_client.port); });
    EXPECT_EQ(port_rx_available(pipe), 50);
    std::vector<u8> got;
    ASSERT_TRUE(threads.run([&] { got = read_all(pipe); }));
    EXPECT_EQ(got, bytes(50, 9));
}

TEST_F(PipeTest, AFullInboundPipeAsksTheProducerAgainAfterTheServiceReads) {
    g_client.to_send = bytes(1000, 1);
    attach();  // fills 600 and stops: no room below the threshold, and the client never waits
    EXPECT_EQ(port_rx_available(pipe), 600);
    std::vector<u8> got;
    for (int i = 0; i < 5 && got.size() < 1000; ++i) {
        ASSERT_TRUE(threads.run([&] {
            std::vector<u8> r = read_all(pipe);
            got.insert(got.end(), r.begin(), r.end());
        }));
        run();
    }
    EXPECT_EQ(got, bytes(1000, 1));
}

TEST_F(PipeTest, NotificationsFollowTheCountsOnceWithThePortNumber) {
    attach();
    ASSERT_TRUE(threads.run([&] { port_notify_rx(pipe, 20, 0, on_notify); }));
    g_client.to_send = bytes(30);
    in_client([](void *) { client_give(g_client.port); });
    EXPECT_EQ(g_words, std::vector<u32>{13});

    g_client.consume_at_once = false;
    ASSERT_TRUE(threads.run([&] {
        const std::vector<u8> out = bytes(100);
        EXPECT_EQ(port_write(pipe, out.data(), 100), 100);
        port_notify_tx(pipe, PORT_LEVEL_REFERENCE, on_notify);
    }));
    run();
    EXPECT_EQ(g_fired, 1u);
    in_client([](void *) { pipe_consumed(g_client.port, g_client.pending); });
    EXPECT_EQ(g_words, (std::vector<u32>{13, 13}));  // all sent
}

TEST_F(PipeTest, WithoutAClientWritesAreDroppedAndReadsGiveNothing) {
    ASSERT_TRUE(threads.run([&] {
        const std::vector<u8> out = bytes(100);
        EXPECT_EQ(port_write(pipe, out.data(), 100), 100);
        EXPECT_EQ(port_write_wait(pipe, out.data(), 100), 100);
        EXPECT_TRUE(read_all(pipe).empty());
    }));
    EXPECT_EQ(g_client.deliveries, 0u);
}

TEST_F(PipeTest, DiscardDropsWhatWaitsAndAbortEndsTheOpenRequest) {
    g_client.to_send = bytes(40);
    attach();
    EXPECT_EQ(port_rx_available(pipe), 40);
    ASSERT_TRUE(threads.run([&] {
        port_discard_rx(pipe);
        EXPECT_EQ(port_rx_available(pipe), 0);
        port_abort_wait(pipe);
    }));
    run();
    EXPECT_EQ(g_client.destination != nullptr, true);  // the request was open
    in_client([](void *) { pipe_produced(g_client.port, 5); });  // too late: dropped
    EXPECT_TRUE(recorded(PIPE_EVLOG_ABORTED_PRODUCE));
    EXPECT_EQ(port_rx_available(pipe), 0);
}

TEST_F(PipeTest, TheServiceSideFromTheClientTaskIsFatal) {
    attach();
    EXPECT_EXIT(
        {
            in_client([](void *) {
                u8 b = 0;
                port_write(g_client.port, &b, 1);
            });
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(TASK_BLUETOOTH_MAIN, TASK_BLUETOOTH_MAIN));
}

// ---------------------------------------------------------------------------------------------
// The sink port: writes from a thread, deliveries in the UILOW task.

struct SinkSeen {
    std::vector<std::string> texts;
    std::vector<u32> ports;
};
SinkSeen g_sink;
void sink_fn(PortHandle *port, u32 argument, u32 length, const u8 *text) {
    EXPECT_EQ(argument, 5u);
    g_sink.ports.push_back(port->device_word);
    g_sink.texts.emplace_back(reinterpret_cast<const char *>(text), length);
}

struct SinkCase {
    const char *name;
    bool client;
    std::vector<std::string> writes;  // all before the first delivery
    std::vector<u16> returns;
    std::vector<std::string> delivered;
};
const std::string k300(300, 'x');
const SinkCase kSinkCases[] = {
    {"one_message", true, {"hello"}, {5}, {"hello"}},
    {"two_before_delivery", true, {"first", "second"}, {5, 6}, {"first", "second"}},
    {"cut_to_255", true, {k300}, {255}, {std::string(255, 'x')}},
    {"exactly_255", true, {std::string(255, 'y')}, {255}, {std::string(255, 'y')}},
    {"no_client", false, {"lost"}, {4}, {}},
};
class SinkWrite : public SwPortTest, public testing::WithParamInterface<SinkCase> {};
TEST_P(SinkWrite, EachMessageIsDeliveredOnceAndTheCountTakenReturned) {
    const SinkCase &c = GetParam();
    g_sink = SinkSeen{};
    static PortHandle *sink;
    ASSERT_EQ(sink_port_open(&sink, 15), 0);
    bind(TASK_UILOW);
    if (c.client) {
        msg_post_call(TASK_UILOW, [](void *) { sink_set_client(sink, 5, sink_fn); });
        run();
    }
    std::vector<u16> returns;
    // The writer outranks UILOW, so both writes happen before the first delivery.
    ASSERT_TRUE(threads.run(
        [&] {
            for (const std::string &w : c.writes) {
                returns.push_back(port_write_wait(sink, w.data(), static_cast<u16>(w.size())));
            }
            EXPECT_TRUE(g_sink.texts.empty());
        },
        0));
    run();
    EXPECT_EQ(returns, c.returns);
    EXPECT_EQ(g_sink.texts, c.delivered);
    EXPECT_EQ(g_sink.ports, std::vector<u32>(c.delivered.size(), 15));
}
INSTANTIATE_TEST_SUITE_P(SwPort, SinkWrite, testing::ValuesIn(kSinkCases), CaseName());

// ---------------------------------------------------------------------------------------------
// The null port.

TEST_F(SwPortTest, TheNullPortTakesEverythingAndCallsBackAtOnce) {
    PortHandle *h = nullptr;
    ASSERT_EQ(null_port_open(&h, 14), 0);
    EXPECT_EQ(port_tx_space(h), PORT_TX_UNLIMITED);
    const std::vector<u8> data = bytes(700);
    EXPECT_EQ(port_write(h, data.data(), 700), 700);
    port_notify_tx(h, 1200, on_notify);
    EXPECT_EQ(g_words, std::vector<u32>{14});
    u8 b = 0;
    EXPECT_EXIT(port_read(h, &b, 1), testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

}  // namespace
