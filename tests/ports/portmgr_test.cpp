// tests/ports/portmgr_test.cpp: the port manager on scripted ports: loans and their order of
// detach and attach, the fatal reassignment, port 0's start-up owner (echo and the '^' request),
// the bridge pump's 64-byte chunks and its hold on a full destination, the identifier maps.
#include "ports/portmgr.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ports/netser.h"
#include "ports/uart_channel.h"
#include "ports/uart_port.h"
#include "tests/board/board_layer_fixture.h"
#include "platform/hw/uart_model.h"
#include "runtime/bootargs.h"
#include "runtime/message.h"
#include "services/pers_ports.h"
#include "services/pers_task.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "storage/evlog.h"
#include "tests/support/evlog_seen.h"

// The power-down request: counted here in place of the feature.
static u32 g_shutdowns;
static void count_shutdown(void) { ++g_shutdowns; }

namespace {

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &row) const {
        return row.param.name;
    }
};

// A scripted port: the test feeds its receive side and sets its transmit space; writes take space.
struct FakePort {
    PortHandle handle;  // first: the object and its handle share an address
    std::deque<u8> rx;
    std::string tx;
    std::vector<u16> writes;  // the length of every write
    u16 space = 1000;
    u16 read_limit = 0xFFFF;  // a read gives at most this many bytes
    u16 write_limit = 0xFFFF; // a write takes at most this many bytes, whatever the space says
    PortNotifyFn rx_cb = nullptr;
    u16 rx_threshold = 0;
    PortNotifyFn tx_cb = nullptr;
    u16 tx_level = 0;
    PortNotifyFn line_cb = nullptr;
    PortConfig config = PORT_CONFIG_DEFAULT;
    u32 cancels = 0;

    void fire_rx() {
        if (rx_cb != nullptr && rx.size() >= rx_threshold) {
            PortNotifyFn cb = rx_cb;
            rx_cb = nullptr;
            cb(handle.device_word);
        }
    }
    void fire_tx() {
        if (tx_cb != nullptr && space >= tx_level) {
            PortNotifyFn cb = tx_cb;
            tx_cb = nullptr;
            cb(handle.device_word);
        }
    }
    void inject(const std::string &bytes) {
        rx.insert(rx.end(), bytes.begin(), bytes.end());
        fire_rx();
    }
    void drain(u16 n) {
        space = static_cast<u16>(space + n);
        fire_tx();
    }
};

FakePort *fake(PortHandle *h) { return reinterpret_cast<FakePort *>(h); }

const PortOps kFakeOps = {
    .get_config = [](PortHandle *h, PortConfig *out, u32) { *out = fake(h)->config; },
    .set_config = [](PortHandle *h, const PortConfig *c) { fake(h)->config = *c; },
    .rx_available = [](PortHandle *h) { return static_cast<u16>(fake(h)->rx.size()); },
    .tx_space = [](PortHandle *h) { return fake(h)->space; },
    .discard_rx = [](PortHandle *h) { fake(h)->rx.clear(); },
    .read =
        [](PortHandle *h, void *buf, u16 len) {
            FakePort *p = fake(h);
            u16 n = std::min<u16>({len, static_cast<u16>(p->rx.size()), p->read_limit});
            for (u16 i = 0; i < n; ++i) {
                static_cast<u8 *>(buf)[i] = p->rx.front();
                p->rx.pop_front();
            }
            return n;
        },
    .write =
        [](PortHandle *h, const void *data, u16 len) {
            FakePort *p = fake(h);
            const u16 n = std::min({len, p->space, p->write_limit});
            p->tx.append(static_cast<const char *>(data), n);
            p->writes.push_back(n);
            if (p->space != PORT_TX_UNLIMITED) {
                p->space = static_cast<u16>(p->space - n);
            }
            return n;
        },
    .cancel_rx_notify =
        [](PortHandle *h) {
            ++fake(h)->cancels;
            fake(h)->rx_cb = nullptr;
        },
    .notify_rx =
        [](PortHandle *h, u16 threshold, u16, PortNotifyFn cb) {
            fake(h)->rx_cb = cb;
            fake(h)->rx_threshold = threshold;
            fake(h)->fire_rx();
        },
    .notify_tx =
        [](PortHandle *h, u16 level, PortNotifyFn cb) {
            fake(h)->tx_cb = cb;
            fake(h)->tx_level = level;
            fake(h)->fire_tx();
        },
    .device_info = nullptr,
    .set_line_callback = [](PortHandle *h, PortNotifyFn cb) { fake(h)->line_cb = cb; },
};

std::string bytes(u32 n, u8 first = 0) {
    std::string s(n, '\0');
    for (u32 i = 0; i < n; ++i) {
        s[i] = static_cast<char>(first + i);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// The pump alone.

struct PumpCase {
    const char *name;
    u16 available;
    u16 space;
    std::vector<u16> writes;
    u8 blocked;
};
const PumpCase kPumpCases[] = {
    // name                     available  space                writes          blocked
    {"source_100_dest_80", 100, 80, {64, 16}, 1},
    {"empty_source_roomy_dest", 0, 200, {}, 0},
    {"empty_source_full_dest", 0, 63, {}, 1},
    {"unlimited_dest", 150, PORT_TX_UNLIMITED, {64, 64, 22}, 0},
    {"dest_left_with_exactly_64", 36, 100, {36}, 0},
    {"dest_filled_to_the_byte", 64, 64, {64}, 1},
    {"dest_full", 10, 0, {}, 1},
};

void PrintTo(const PumpCase &c, std::ostream *os) { *os << c.name; }

class PortmgrPump : public testing::TestWithParam<PumpCase> {};

TEST_P(PortmgrPump, MovesAtMost64BytesAtATimeAndReportsADestinationUnder64Free) {
    const PumpCase &c = GetParam();
    FakePort from{}, to{};
    port_handle_init(&from.handle, 1, &kFakeOps);
    port_handle_init(&to.handle, 2, &kFakeOps);
    const std::string sent = bytes(c.available, 7);
    from.inject(sent);
    to.space = c.space;
    PortPumpHeld held{};
    EXPECT_EQ(portmgr_pump(&from.handle, &to.handle, &held), c.blocked);
    EXPECT_EQ(held.count, 0);
    EXPECT_EQ(to.writes, c.writes);
    EXPECT_EQ(to.tx, sent.substr(0, to.tx.size()));  // in order, nothing lost on the source
    EXPECT_EQ(from.rx.size(), sent.size() - to.tx.size());
}

INSTANTIATE_TEST_SUITE_P(Board, PortmgrPump, testing::ValuesIn(kPumpCases), CaseName());

TEST(PortmgrPumpSource, ASourceThatGivesLessThanItAnnouncedEndsThePump) {
    FakePort from{}, to{};
    port_handle_init(&from.handle, 1, &kFakeOps);
    port_handle_init(&to.handle, 2, &kFakeOps);
    from.inject(bytes(100));
    from.read_limit = 0;
    PortPumpHeld held{};
    EXPECT_EQ(portmgr_pump(&from.handle, &to.handle, &held), 0);
    EXPECT_TRUE(to.writes.empty());
}

// A destination that takes fewer bytes than it announced room for: the rest is held, the
// direction blocks, nothing more is read, and the held bytes go out first once it takes them.
TEST(PortmgrPumpShortWrite, TheUntakenBytesAreHeldAndGoOutFirst) {
    FakePort from{}, to{};
    port_handle_init(&from.handle, 1, &kFakeOps);
    port_handle_init(&to.handle, 2, &kFakeOps);
    const std::string sent = bytes(100, 5);
    from.inject(sent);
    to.write_limit = 10;
    PortPumpHeld held{};
    EXPECT_EQ(portmgr_pump(&from.handle, &to.handle, &held), 1);
    EXPECT_EQ(held.count, 54);
    EXPECT_EQ(from.rx.size(), 36u);  // nothing read beyond the first chunk
    EXPECT_EQ(portmgr_pump(&from.handle, &to.handle, &held), 1);  // 10 more of the held bytes
    EXPECT_EQ(held.count, 44);
    EXPECT_EQ(from.rx.size(), 36u);
    to.write_limit = 0;  // takes nothing at all
    EXPECT_EQ(portmgr_pump(&from.handle, &to.handle, &held), 1);
    EXPECT_EQ(held.count, 44);
    to.write_limit = 0xFFFF;
    EXPECT_EQ(portmgr_pump(&from.handle, &to.handle, &held), 0);
    EXPECT_EQ(held.count, 0);
    EXPECT_EQ(to.tx, sent);
}

// ---------------------------------------------------------------------------------------------
// Loans, in task 10 with scripted ports in the table.

struct Call {
    std::string what;
    PortHandle *a;
    PortHandle *b;
    u32 service;
    bool operator==(const Call &) const = default;
};
std::vector<Call> g_calls;
u32 g_listener_calls;
std::vector<PortSnapshotEntry> g_last_snapshot;

int a_attach(PortHandle *h, u32 s) {
    g_calls.push_back({"a.attach", h, nullptr, s});
    return 0;
}
void a_detach(PortHandle *h) { g_calls.push_back({"a.detach", h, nullptr, 0}); }
int b_attach(PortHandle *h, u32 s) {
    g_calls.push_back({"b.attach", h, nullptr, s});
    return 0;
}
void b_detach(PortHandle *h) { g_calls.push_back({"b.detach", h, nullptr, 0}); }
int refusing_attach(PortHandle *, u32) { return 7; }
const PortClientOps kOpsA = {a_attach, a_detach, nullptr, nullptr};
const PortClientOps kOpsB = {b_attach, b_detach, nullptr, nullptr};
const PortClientOps kRefusing = {refusing_attach, nullptr, nullptr, nullptr};

// The bridge client: the port manager's own bridge operations, with the calls recorded.
int rec_bridge_attach(PortBridge *r, PortHandle *a, PortHandle *b) {
    g_calls.push_back({"bridge.attach", a, b, 0});
    return portmgr_bridge_ports(r, a, b);
}
void rec_bridge_detach(PortBridge *r, PortHandle *a, PortHandle *b) {
    g_calls.push_back({"bridge.detach", a, b, 0});
    portmgr_unbridge(r, a, b);
}
const PortClientOps kBridgeClient = {nullptr, nullptr, rec_bridge_attach, rec_bridge_detach};

void listener(const PortSnapshotEntry *s) {
    ++g_listener_calls;
    g_last_snapshot.assign(s, s + PORTMGR_SNAPSHOT_ENTRIES);
}

class PortmgrTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_calls.clear();
        g_listener_calls = 0;
        g_shutdowns = 0;
        portmgr_set_power_down_request(count_shutdown);
        db_init(true);  // no configuration: no network port is offered
        for (u32 task : {TASK_SISCM_LOW_LATENCY, TASK_PERS, TASK_BUSY_BEE}) {
            task_create(task, [](TaskMessage *) {});
            task_resume(task);
            run();
            task_release(task);
            run();
        }
        for (u32 port = 0; port < PORTMGR_PORTS; ++port) {
            port_handle_init(&ports[port].handle, port, &kFakeOps);
            portmgr_set_handle_for_tests(port, &ports[port].handle);
        }
    }
    PortHandle *h(u32 port) { return &ports[port].handle; }
    FakePort ports[PORTMGR_PORTS]{};
};

TEST_F(PortmgrTest, ALoanChangeDetachesTheOldClientBeforeAttachingTheNew) {
    // No portmgr_init: the table is ready before it runs.
    EXPECT_EQ(portmgr_port_service(11), PORTMGR_SERVICE_NONE);
    portmgr_post_assign(11, 4, &kOpsA);
    run();
    EXPECT_EQ(portmgr_port_service(11), 4u);
    EXPECT_EQ(portmgr_port_assigned(11), 1u);
    EXPECT_EQ(portmgr_ports_of_service(4).first, 11u);
    portmgr_post_release(11);
    portmgr_post_assign(11, 1, &kOpsB);
    run();
    const std::vector<Call> expected = {
        {"a.attach", h(11), nullptr, 4}, {"a.detach", h(11), nullptr, 0},
        {"b.attach", h(11), nullptr, 1}};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(portmgr_port_serves(1, 11), 1u);
    EXPECT_EQ(portmgr_port_serves(4, 11), 0u);
    EXPECT_GE(ports[11].cancels, 2u);  // every assignment and release cancels the receive side
    // A release of an unassigned port does nothing.
    portmgr_post_release(12);
    run();
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(PortmgrTest, AssigningAHeldPortWithoutAReleaseIsFatal) {
    EXPECT_EXIT(
        {
            portmgr_post_assign(11, 4, &kOpsA);
            portmgr_post_assign(11, 1, &kOpsB);
            run();
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(11, (4u << 16) | 1));
}

// A configured role (the start's, from the programmed configuration) never stops the radio: on a
// port another service holds when the port manager comes to it, the holder keeps the port and the
// role is recorded; on a free port the role gets it.
TEST_F(PortmgrTest, AConfiguredRoleOnAHeldPortIsRecordedAndTheHolderKeepsIt) {
    pers_set_port_client(PERS_SVC_SERIAL_CMD, &kOpsB);
    evlog_test_clear();
    evlog_test_forget_input_lines();
    portmgr_post_assign(1, 16, &kOpsA);
    pers_assign_programmed_role(PERS_SVC_SERIAL_CMD, 1);
    pers_assign_programmed_role(PERS_SVC_SERIAL_CMD, 2);
    run();
    EXPECT_EQ(portmgr_port_service(1), 16u);
    EXPECT_EQ(portmgr_port_service(2), PERS_SVC_SERIAL_CMD);
    EXPECT_TRUE(evlog_test_seen(PERS_EVLOG_PORT_TAKEN));
    const std::vector<Call> expected = {{"a.attach", h(1), nullptr, 16},
                                        {"b.attach", h(2), nullptr, PERS_SVC_SERIAL_CMD}};
    EXPECT_EQ(g_calls, expected);
    pers_ports_test_reset();
    portmgr_post_release(1);
    portmgr_post_release(2);
    run();
}

TEST_F(PortmgrTest, AnAttachThatRefusesIsFatal) {
    EXPECT_EXIT(
        {
            portmgr_post_assign(2, 5, &kRefusing);
            run();
        },
        testing::ExitedWithCode(EXIT_FATAL), fatal_text(7, 2));
}

TEST_F(PortmgrTest, ReleasingPort0GivesItBackToTheStartUpOwnerAndTellsTheListenerTwice) {
    portmgr_post_assign(0, PORTMGR_SERVICE_STARTUP, &PORTMGR_STARTUP_OPS);
    run();
    EXPECT_EQ(portmgr_port_assigned(0), 0u);  // the start-up owner does not count as a holder
    portmgr_set_listener(listener);
    EXPECT_EQ(g_listener_calls, 1u);  // at once, at registration
    portmgr_post_assign(0, 8, &kOpsA);  // displaces the start-up owner without a detach
    run();
    EXPECT_EQ(g_listener_calls, 2u);
    ports[0].config.baud_code = 2;
    EXPECT_EQ(ports[0].rx_cb, nullptr);  // the start-up owner's receive side was cancelled
    portmgr_post_release(0);
    run();
    EXPECT_EQ(g_listener_calls, 4u);  // the start-up owner's assignment, then the release
    EXPECT_EQ(portmgr_port_service(0), PORTMGR_SERVICE_STARTUP);
    EXPECT_EQ(ports[0].config.baud_code, 5u);  // the start-up owner's attach ran
    EXPECT_NE(ports[0].rx_cb, nullptr);
    const std::vector<Call> expected = {{"a.attach", h(0), nullptr, 8},
                                        {"a.detach", h(0), nullptr, 0}};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(PortmgrTest, SetBaudAndTimeoutReachOnlyThePortOfTheNamedService) {
    portmgr_post_assign(1, 4, &kOpsA);
    run();
    static u32 done_port, done_code;
    done_port = done_code = 99;
    portmgr_post_set_baud(1, 3, 7, [](u32 p, u32 c) { done_port = p, done_code = c; });
    portmgr_post_set_tx_timeout(1, 3, 250);
    run();
    EXPECT_EQ(ports[1].config.baud_code, 5u);
    EXPECT_EQ(done_port, 99u);
    portmgr_post_set_baud(1, 4, 7, [](u32 p, u32 c) { done_port = p, done_code = c; });
    portmgr_post_set_tx_timeout(1, 4, 250);
    run();
    EXPECT_EQ(ports[1].config.baud_code, 7u);
    EXPECT_EQ(ports[1].config.tx_timeout_ms, 250u);
    EXPECT_EQ(done_port, 1u);
    EXPECT_EQ(done_code, 7u);
}

// ---------------------------------------------------------------------------------------------
// Bridges.

class PortmgrBridgeTest : public PortmgrTest {
  protected:
    void SetUp() override {
        PortmgrTest::SetUp();
        ports[12].config = {6, 1, 0x11, 0x13, 0};
        portmgr_post_bridge(11, 12, 10, &kBridgeClient, &record);
        run();
    }
    PortBridge record{};
};

TEST_F(PortmgrBridgeTest, BytesCrossBothWaysAndHoldWhileTheDestinationHasUnder64Free) {
    EXPECT_EQ(record.first, h(11));
    EXPECT_EQ(record.second, h(12));
    EXPECT_EQ(ports[11].config.baud_code, 6u);  // the second port's configuration, copied
    EXPECT_EQ(portmgr_port_context(12), &record);

    ports[12].space = 80;
    const std::string up = bytes(200, 1);
    ports[11].inject(up);
    run();
    EXPECT_EQ(ports[12].writes, (std::vector<u16>{64, 16}));
    EXPECT_EQ(record.first_to_second_blocked, 1);
    EXPECT_EQ(ports[12].tx_level, PORTMGR_BRIDGE_CHUNK);  // waits for 64 bytes of room
    ports[12].drain(63);  // still under 64 free: held
    run();
    EXPECT_EQ(ports[12].tx.size(), 80u);
    ports[12].drain(1000);
    run();
    EXPECT_EQ(ports[12].tx, up);

    const std::string down = bytes(130, 100);
    ports[12].inject(down);
    run();
    EXPECT_EQ(ports[11].tx, down);
    EXPECT_EQ(ports[11].writes, (std::vector<u16>{64, 64, 2}));

    // A line change of the second port copies its configuration to the first again.
    ports[12].config.baud_code = 3;
    ports[12].line_cb(12);
    run();
    EXPECT_EQ(ports[11].config.baud_code, 3u);
}

// A destination that takes less than the room it announced holds that direction until room
// comes; the other direction goes on, and every byte arrives in order.
TEST_F(PortmgrBridgeTest, AShortWriteHoldsTheDirectionAndLosesNothing) {
    ports[12].space = 30;
    ports[12].write_limit = 10;
    const std::string up = bytes(150, 9);
    ports[11].inject(up);
    run();
    EXPECT_EQ(ports[12].tx, up.substr(0, 10));
    EXPECT_EQ(record.first_to_second_blocked, 1);
    EXPECT_EQ(ports[11].rx.size(), 120u);  // nothing read beyond what is held
    const std::string down = bytes(40, 60);
    ports[12].inject(down);
    run();
    EXPECT_EQ(ports[11].tx, down);
    ports[12].drain(500);
    run();
    EXPECT_EQ(ports[12].tx, up);
}

TEST_F(PortmgrBridgeTest, ReleasingTheSecondPortEndsTheBridgeOnceWithTheFirstPortFirst) {
    portmgr_set_listener(listener);
    g_listener_calls = 0;
    portmgr_post_release(12);
    run();
    const std::vector<Call> expected = {{"bridge.attach", h(11), h(12), 0},
                                        {"bridge.detach", h(11), h(12), 0}};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(portmgr_port_service(11), PORTMGR_SERVICE_NONE);
    EXPECT_EQ(portmgr_port_service(12), PORTMGR_SERVICE_NONE);
    EXPECT_EQ(record.first, nullptr);
    EXPECT_EQ(g_listener_calls, 1u);
    // Bytes that arrive later stay where they are: the bridge is gone.
    ports[11].inject("late");
    run();
    EXPECT_TRUE(ports[12].tx.empty());
    // Both ports can be lent again.
    portmgr_post_assign(11, 4, &kOpsA);
    portmgr_post_assign(12, 1, &kOpsB);
    run();
    EXPECT_EQ(portmgr_port_context(11), nullptr);
}

TEST_F(PortmgrBridgeTest, ABusyBridgeWaitsForAnIdleMomentEveryFourthCycle) {
    // Each cycle moves one byte; the fourth re-arms only once the system is idle, so the bridge
    // goes on and everything arrives.
    std::string sent;
    for (int i = 0; i < 10; ++i) {
        ports[11].inject(std::string(1, static_cast<char>('a' + i)));
        sent += static_cast<char>('a' + i);
        run();
    }
    EXPECT_EQ(ports[12].tx, sent);
    EXPECT_LE(record.steps_left, PORTMGR_BRIDGE_STEPS);
}

// ---------------------------------------------------------------------------------------------
// The start-up owner of port 0.

TEST_F(PortmgrTest, TheStartUpOwnerEchoesOnceService0HasAPortAndTakesALateCaretAsALoaderRequest) {
    sys_set_loader_port('B');
    portmgr_post_assign(0, PORTMGR_SERVICE_STARTUP, &PORTMGR_STARTUP_OPS);
    run();
    ports[0].inject("ab");
    run();
    EXPECT_EQ(ports[0].tx, "");  // no echo yet
    EXPECT_TRUE(ports[0].rx.empty());

    portmgr_post_assign(1, 0, &kOpsA);  // the console gets a port: echo on for good
    run();
    EXPECT_EQ(portmgr_echo_enabled(), 1);
    advance_ms(1000);
    ports[0].inject("x^");
    run();
    EXPECT_EQ(ports[0].tx, "x ^ ");  // a '^' in the first 1.5 s is only echoed
    EXPECT_EQ(sys_loader_port_char(), 'B');
    EXPECT_EQ(g_shutdowns, 0u);

    advance_ms(1000);
    ports[0].inject("^");
    run();
    EXPECT_EQ(ports[0].tx, "x ^ ");
    EXPECT_EQ(sys_loader_port_char(), 'A');
    EXPECT_EQ(g_shutdowns, 1u);
}

// The normal start registers no power-down request: a late '^' is a byte like any other.
TEST_F(PortmgrTest, WithoutAPowerDownRequestALateCaretIsOnlyEchoed) {
    portmgr_set_power_down_request(nullptr);
    sys_set_loader_port('B');
    portmgr_post_assign(0, PORTMGR_SERVICE_STARTUP, &PORTMGR_STARTUP_OPS);
    portmgr_post_assign(1, 0, &kOpsA);
    run();
    advance_ms(2000);
    ports[0].inject("x^");
    run();
    EXPECT_EQ(ports[0].tx, "x ^ ");
    EXPECT_EQ(sys_loader_port_char(), 'B');
    EXPECT_EQ(g_shutdowns, 0u);
}

TEST_F(PortmgrTest, TheStartUpOwnerLeavesAPortItNoLongerHolds) {
    portmgr_post_assign(0, PORTMGR_SERVICE_STARTUP, &PORTMGR_STARTUP_OPS);
    portmgr_post_assign(1, 0, &kOpsA);
    run();
    advance_ms(2000);
    PortNotifyFn armed = ports[0].rx_cb;
    ASSERT_NE(armed, nullptr);
    portmgr_post_assign(0, 2, &kOpsB);
    run();
    ports[0].rx.assign({'^'});
    armed(0);  // a notification that was already on its way
    run();
    EXPECT_EQ(g_shutdowns, 0u);
    EXPECT_EQ(ports[0].rx.size(), 1u);  // left for the new holder
}

// ---------------------------------------------------------------------------------------------
// The port manager's own ports: portmgr_init over the UART models with test far sides.

class PortmgrUartTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_shutdowns = 0;
        portmgr_set_power_down_request(count_shutdown);
        db_init(true);  // no configuration: no network port is offered
        for (unsigned u = 0; u < UART_UNITS; ++u) {
            uart_model_attach(u, {});
        }
        uart_port_system_init();
        for (u32 task : {TASK_SISCM_LOW_LATENCY, TASK_PERS, TASK_BUSY_BEE}) {
            task_create(task, [](TaskMessage *) {});
            task_resume(task);
            run();
            task_release(task);
            run();
        }
        portmgr_init();
        run();
    }
    void TearDown() override {
        uart_model_detach_all();
        BoardLayerTest::TearDown();
    }
    static unsigned unit(u32 port) { return uart_channel_unit_for_tests(port); }
    static void type(u32 port, const std::string &text) {
        uart_model_test_inject(unit(port), text.data(), text.size());
    }
    static std::string sent(u32 port) { return uart_model_test_take_sent(unit(port)); }
};

TEST_F(PortmgrUartTest, EveryPortExistsAndPort0HasItsStartUpOwner) {
    for (u32 port = 0; port < PORTMGR_PORTS; ++port) {
        const bool net = port >= PORTMGR_PORT_NET_FIRST && port <= PORTMGR_PORT_NET_LAST;
        EXPECT_EQ(portmgr_port_handle(port) == nullptr, net) << "port " << port;
        if (!net) {
            EXPECT_EQ(portmgr_find_port(portmgr_port_handle(port)), port);
        }
    }
    EXPECT_EQ(portmgr_port_service(0), PORTMGR_SERVICE_STARTUP);
    EXPECT_EQ(portmgr_port_service(1), PORTMGR_SERVICE_NONE);
    EXPECT_EQ(portmgr_current_handle(), portmgr_port_handle(0));
}

TEST_F(PortmgrUartTest, TypedBytesOnUart0EchoOnceTheConsoleHasAPortAndALateCaretAsksForTheLoader) {
    sys_set_loader_port('B');
    type(0, "hi");
    advance_ms(20);
    EXPECT_EQ(sent(0), "");  // no echo before service 0 had a port
    portmgr_post_assign(2, 0, &kOpsA);
    run();
    advance_ms(900);  // about 1 s after start
    type(0, "ok^");
    advance_ms(20);
    EXPECT_EQ(sent(0), "o k ^ ");
    EXPECT_EQ(g_shutdowns, 0u);
    EXPECT_EQ(sys_loader_port_char(), 'B');
    advance_ms(1000);
    type(0, "^");
    advance_ms(20);
    EXPECT_EQ(sent(0), "");
    EXPECT_EQ(g_shutdowns, 1u);
    EXPECT_EQ(sys_loader_port_char(), 'A');
}

TEST_F(PortmgrUartTest, AUartBridgeCopiesBothWaysInOrder) {
    static PortBridge record{};
    portmgr_post_bridge(1, 2, 11, &PORTMGR_BRIDGE_OPS, &record);
    run();
    const std::string up = bytes(700, 3);
    const std::string down = bytes(300, 77);
    type(1, up);
    type(2, down);
    std::string at2, at1;
    for (int ms = 0; ms < 2000 && (at2.size() < up.size() || at1.size() < down.size()); ms += 10) {
        advance_ms(10);
        at2 += sent(2);
        at1 += sent(1);
    }
    EXPECT_EQ(at2, up);
    EXPECT_EQ(at1, down);
    portmgr_post_release(1);
    run();
    EXPECT_EQ(record.first, nullptr);
    EXPECT_EQ(portmgr_port_service(2), PORTMGR_SERVICE_NONE);
}

// A UART bridged to a UDP port: what is typed before any datagram arrived waits (the port has
// nobody to send to), then goes to the sender of the first datagram, whose bytes reach the UART.
TEST_F(PortmgrUartTest, AUartBridgedToAUdpPortWaitsForItsFirstPeer) {
    constexpr u32 LOCAL = 0x0A010001;   // 10.1.0.1, on a test link
    constexpr u32 CLIENT = 0x0A010002;  // 10.1.0.2
    constexpr u16 UDP_PORT = 4002;
    if (net_test_clients() == 0) {  // PERS's start hook starts the stack, makes the registry
        msg_post_call(TASK_PERS, [](void *) {
            net_service_init(1, 1);
            netdev_registry_create();
        });
        run();
    }
    net_test_add_address(LOCAL);
    PortHandle *udp = nullptr;
    ASSERT_EQ(netdev_port_open(1, &udp, 6, NETDEV_KIND_UDP, LOCAL, UDP_PORT), 0);
    run();
    portmgr_set_handle_for_tests(6, udp);
    static PortBridge record{};
    portmgr_post_bridge(1, 6, 11, &PORTMGR_BRIDGE_OPS, &record);
    run();

    type(1, "typed early");
    advance_ms(100);
    NetTestDatagram d{};
    u8 buf[256];
    EXPECT_FALSE(net_test_take_datagram(&d, buf, sizeof buf));  // nobody to send to yet
    EXPECT_EQ(record.first_to_second_blocked, 1);

    const std::string hello = "hello radio";
    ASSERT_TRUE(net_test_datagram(UDP_PORT, CLIENT, 7000, hello.data(),
                                  static_cast<u16>(hello.size())));
    std::string at1;
    for (int ms = 0; ms < 500 && at1.size() < hello.size(); ms += 10) {
        advance_ms(10);
        at1 += sent(1);
    }
    EXPECT_EQ(at1, hello);
    std::string out;
    while (net_test_take_datagram(&d, buf, sizeof buf)) {
        EXPECT_EQ(d.address, CLIENT);
        EXPECT_EQ(d.port, 7000);
        out.append(reinterpret_cast<const char *>(buf), d.length);
    }
    EXPECT_EQ(out, "typed early");

    type(1, "later");  // with a peer known, typed bytes go straight out
    advance_ms(100);
    out.clear();
    while (net_test_take_datagram(&d, buf, sizeof buf)) {
        out.append(reinterpret_cast<const char *>(buf), d.length);
    }
    EXPECT_EQ(out, "later");
    portmgr_post_release(1);
    run();
    EXPECT_EQ(record.first, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Identifiers and checks.

class PortmgrIds : public BoardLayerTest {};

TEST_F(PortmgrIds, ExternalIdentifiersMapToPortsAndBack) {
    const std::map<u32, u32> to_port = {{0, 0},  {1, 1},  {2, 2},   {3, 16}, {4, 0},
                                        {5, 5},  {6, 6},  {7, 7},   {8, 8},  {9, 9},
                                        {10, 16}, {11, 11}, {12, 16}};
    for (const auto &[id, port] : to_port) {
        EXPECT_EQ(portmgr_port_of_id(id), port) << "id " << id;
    }
    const std::map<u32, u32> to_id = {{0, 4},  {1, 1},   {2, 2},   {3, 12},  {4, 12},
                                      {5, 5},  {9, 9},   {11, 11}, {12, 12}, {13, 12},
                                      {16, 12}};
    for (const auto &[port, id] : to_id) {
        EXPECT_EQ(portmgr_id_of_port(port), id) << "port " << port;
    }
    EXPECT_EQ(portmgr_flag_code(0), 'A');
    EXPECT_EQ(portmgr_flag_code(1), 0);
    EXPECT_EQ(portmgr_port_serves(3, PORTMGR_NO_PORT), 0u);
}

TEST_F(PortmgrIds, UnknownIdentifiersAndPortsStopTheSystem) {
    EXPECT_EXIT(portmgr_port_of_id(13), testing::ExitedWithCode(EXIT_FATAL), fatal_text(13, 0));
    for (u32 port : {10u, 14u, 15u, 17u}) {
        EXPECT_EXIT(portmgr_id_of_port(port), testing::ExitedWithCode(EXIT_FATAL),
                    fatal_text(port, 0));
    }
    EXPECT_EXIT(portmgr_check_port(16), testing::ExitedWithCode(EXIT_FATAL), fatal_text(16, 0));
    EXPECT_EXIT(portmgr_ports_of_service(25), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(25, 0));
}

}  // namespace
