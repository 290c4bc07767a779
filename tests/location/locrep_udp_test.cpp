// tests/location/locrep_udp_test.cpp: the report server's UDP socket on the socket layer and the
// IP stack's in-process test links (no host network); the configuration by wrapped readers; the
// bearer's completion report played with net_socket_report_sent, as the link gives it.
#include "location/locrep_udp.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/board/board_layer_fixture.h"

namespace {

constexpr u32 LINK = 0x0A0B0001;    // 10.11.0.1: the radio's side
constexpr u32 SERVER = 0x0A0B0002;  // 10.11.0.2
constexpr u16 SERVER_PORT = 5020;
constexpr u16 LOCAL_PORT = 5021;

using Bytes = std::vector<u8>;

struct Config {
    bool wrapped = false;
    bool open = true;
    u32 udp_on = 1;
    Bytes address = {10, 11, 0, 2};
} g_config;

std::vector<std::string> g_log;
void on_ready(u32 ready) { g_log.push_back("ready " + std::to_string(ready)); }
void on_done(u32 result) { g_log.push_back("done " + std::to_string(result)); }
void on_receive(u32 address, u16 port, ByteBuffer *d) {
    std::string text(bbuf_unread(d), '\0');
    bbuf_read(d, text.data(), static_cast<u16>(text.size()));
    bbuf_free(d);
    g_log.push_back("receive " + std::to_string(address == SERVER) + " " + std::to_string(port) +
                    " " + text);
}

std::function<void()> g_body;
void call_body(void *) { g_body(); }

class LocrepUdpTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        bind(TASK_SISCM_LOW_LATENCY);
        bind(TASK_PERS);
        if (net_test_clients() == 0) {
            in_pers([] { net_service_init(1, 1); });
        }
        net_test_add_address(LINK);
        g_log.clear();
        g_config = Config{};
        g_config.wrapped = true;
        in_pers([] { locrep_udp_reset_for_tests(); });
        evlog_test_clear();
        evlog_test_forget_input_lines();
    }
    void TearDown() override {
        in_pers([] {
            locrep_udp_close();
            locrep_udp_reset_for_tests();
        });
        g_config.wrapped = false;
        BoardLayerTest::TearDown();
    }
    static void bind(u32 task) {
        task_create(task, [](TaskMessage *) {});
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    static void in_pers(std::function<void()> body) {
        g_body = std::move(body);
        msg_post_call(TASK_PERS, call_body);
        run();
    }
    static u32 open() {
        u32 r = 0;
        in_pers([&] { r = locrep_udp_open(TASK_PERS, on_ready, on_done, on_receive); });
        return r;
    }
    static void send(const std::string &text, u32 address = 0, u16 port = 0) {
        in_pers([&] {
            ByteBuffer *b = bbuf_create_full(text.data(), static_cast<u16>(text.size()),
                                             BBUF_READ_ONLY);
            locrep_udp_send(b, address, port);
            bbuf_free(b);
        });
    }
    static std::string take(u32 *address = nullptr, u16 *port = nullptr) {
        NetTestDatagram d{};
        Bytes data(2048, 0);
        if (!net_test_take_datagram(&d, data.data(), static_cast<u16>(data.size()))) {
            return "";
        }
        if (address != nullptr) {
            *address = d.address;
        }
        if (port != nullptr) {
            *port = d.port;
        }
        return std::string(data.begin(), data.begin() + d.length);
    }
    static void link_sent(u32 result = NET_OK) {
        in_pers([result] {
            const NetReportSentRequest r{LOCAL_PORT, result};
            net_socket_report_sent(&r);
        });
    }
};

TEST_F(LocrepUdpTest, OpensBindsSendsOneAtATimeAndTimesOut) {
    ASSERT_EQ(open(), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ready 1"}));
    EXPECT_EQ(locrep_udp_state(), u32{LOCREP_UDP_READY});
    EXPECT_NE(net_test_socket_at(LOCAL_PORT), NET_SOCKET_NONE);
    EXPECT_EQ(open(), 0u) << "only a closed sender opens";
    g_log.clear();

    send("$PP25,1234*2F\r\n");
    u32 address = 0;
    u16 port = 0;
    EXPECT_EQ(take(&address, &port), "$PP25,1234*2F\r\n");
    EXPECT_EQ(address, SERVER);
    EXPECT_EQ(port, SERVER_PORT);
    EXPECT_TRUE(g_log.empty()) << "a send completes when the link has sent it";
    send("second");
    EXPECT_EQ(g_log, (std::vector<std::string>{"done 2"})) << "the second send hears busy";
    EXPECT_EQ(take(), "");
    link_sent();
    EXPECT_EQ(g_log, (std::vector<std::string>{"done 2", "done 0"})) << "the first completes";
    link_sent();
    EXPECT_EQ(g_log.size(), 2u) << "a second completion does nothing";

    // A named destination; then the link never reports: the 10 s time-out fails the send.
    g_log.clear();
    send("to the asker", 0x0A0B0005, 4000);
    EXPECT_EQ(take(&address, &port), "to the asker");
    EXPECT_EQ(address, 0x0A0B0005u);
    EXPECT_EQ(port, 4000);
    advance_ms(LOCREP_UDP_SEND_TIMEOUT_MS - 100);
    EXPECT_TRUE(g_log.empty());
    advance_ms(200);
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"done 1"}));

    // The server's datagram reaches the receive operation with its source.
    g_log.clear();
    const char command[] = "$PP,XQ";
    ASSERT_TRUE(net_test_datagram(LOCAL_PORT, SERVER, 7000, command, 6));
    run();
    EXPECT_EQ(g_log, (std::vector<std::string>{"receive 1 7000 $PP,XQ"}));

    in_pers([] { locrep_udp_close(); });
    EXPECT_EQ(locrep_udp_state(), u32{LOCREP_UDP_CLOSED});
    EXPECT_EQ(locrep_udp_destination_address(), 0u);
    EXPECT_EQ(locrep_udp_destination_port(), LOCREP_UDP_CLOSED_PORT);
    EXPECT_EQ(net_test_socket_at(LOCAL_PORT), NET_SOCKET_NONE);
}

TEST_F(LocrepUdpTest, RefusalsDefaultsAndStaleOpens) {
    g_config.udp_on = 0;
    EXPECT_EQ(open(), 0u) << "UDP reporting off";
    g_config.udp_on = 1;
    g_config.open = false;
    EXPECT_EQ(open(), 0u) << "no configuration: closed, with an event";
    EXPECT_TRUE(recorded(LOCREP_UDP_EVLOG_NO_DATABASE));
    g_config.open = true;

    // A send while opening (no socket yet) completes with 1; a closed sender tells nobody.
    g_log.clear();
    send("x");
    EXPECT_TRUE(g_log.empty());
    in_pers([] {
        EXPECT_EQ(locrep_udp_open(TASK_PERS, on_ready, on_done, on_receive), 1u);
        ByteBuffer *b = bbuf_create_full("x", 1, BBUF_READ_ONLY);
        locrep_udp_send(b, 0, 0);
        bbuf_free(b);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"done 1", "ready 1"}));
    in_pers([] { locrep_udp_close(); });

    // An open closed before its result and opened again: the old result's socket is closed at
    // once and the new open goes on. Without an address the destination is 172.16.0.0.
    g_config.address.clear();
    g_log.clear();
    in_pers([] {
        EXPECT_EQ(locrep_udp_open(TASK_PERS, on_ready, on_done, on_receive), 1u);
        locrep_udp_close();
        EXPECT_EQ(locrep_udp_open(TASK_PERS, on_ready, on_done, on_receive), 1u);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"ready 1"}));
    EXPECT_EQ(locrep_udp_destination_address(), LOCREP_UDP_DEFAULT_ADDRESS);
    u32 sockets = 0;
    for (u8 s = 0; s < NET_SOCKET_MAX; ++s) {
        sockets += net_test_socket_in_use(s) ? 1 : 0;
    }
    EXPECT_EQ(sockets, 1u) << "the stale open's socket was closed";
}

}  // namespace

// ---- the configuration readers, wrapped -------------------------------------------------------
extern "C" {
bool __real__Z10db_is_openj(u32 n);
u32 __real__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *, u32, u16, u16, u8, bool, bool);
u16 __real__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *, u32, u16, u16, u8, void *, bool);

bool __wrap__Z10db_is_openj(u32 n) {
    return g_config.wrapped ? g_config.open : __real__Z10db_is_openj(n);
}
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(DbHandle *h, u32 id, u16 instance, u16 element,
                                                 u8 bits, bool is_signed, bool strict) {
    if (!g_config.wrapped) {
        return __real__Z13db_read_fieldP10LbmVersionjtthbb(h, id, instance, element, bits,
                                                           is_signed, strict);
    }
    switch (id) {
    case LOCREP_FIELD_UDP_ON:
        return g_config.udp_on;
    case LOCREP_FIELD_UDP_PORT:
        return SERVER_PORT;
    case LOCREP_FIELD_UDP_LOCAL_PORT:
        return LOCAL_PORT;
    default:
        return 0;
    }
}
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool strict) {
    if (!g_config.wrapped) {
        return __real__Z13db_read_arrayP10LbmVersionjtthPvb(h, id, instance, max, format, out,
                                                            strict);
    }
    if (id == LOCREP_FIELD_UDP_ADDRESS) {
        const u16 n = static_cast<u16>(g_config.address.size() < max ? g_config.address.size()
                                                                     : max);
        std::memcpy(out, g_config.address.data(), n);
        return n;
    }
    return 0;
}
}
