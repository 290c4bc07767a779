// tests/serial/sci_diag_test.cpp: the diagnostic lines and sources: the "D:" and "TxRx:" texts
// (the fraction of a frequency keeps its leading zeros), the periodic "D:" line of request type
// 24 in virtual time, the replies 0x1CE6, the level and signal sources, and the hold sequence on
// line 52 through its 180 s and 70 s timers.
#include "serial/sci_diag.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "serial/sci_ext.h"
#include "services/pers_task.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/serial/sci_sink.h"
#include "tests/support/task_call.h"

namespace {

std::string g_wire;
struct Seen {
    MessageId id;
    u32 w0, w1, w2, w3;
};
std::vector<Seen> g_seen;
std::vector<std::pair<u32, u32>> g_lines;  // line, level

void sink(const u8 *bytes, u32 count) { g_wire.append(reinterpret_cast<const char *>(bytes), count); }

u32 at32(const TaskMessage *m, u32 offset) {
    return offset + 4 <= m->length ? be32_get(reinterpret_cast<const u8 *>(m) + offset) : 0;
}

struct Ops {
    static inline u32 personality = 0, mode = 0xFF, rx = 0, tx = 0, quality = 0, rf = 0, net = 0xFF;
};

class SciDiagTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        for (u32 task : {TASK_PERS, TASK_CP}) {
            task_create(task, [](TaskMessage *m) {
                if (m->id == 0x1C9C) {  // an output line change: line at 16, level at 20
                    g_lines.push_back({at32(m, 16), reinterpret_cast<const u8 *>(m)[20]});
                } else if (m->id != MSG_ID_CALL && m->id != PERS_MSG_LATENCY_SAMPLE) {
                    // (PERS's init hook starts the latency sampling; its timer message is not ours.)
                    g_seen.push_back({m->id, at32(m, 12), at32(m, 16), at32(m, 20), at32(m, 24)});
                }
            });
            task_resume(task);
            run();
            task_release(task);
            run();
        }
        Ops::personality = 0;
        Ops::mode = 0xFF;
        Ops::rf = 0;
        Ops::net = 0xFF;
        static const DiagOps ops = {
            .personality = [] { return Ops::personality; },
            .active_mode = [] { return Ops::mode; },
            .rx_frequency = [] { return Ops::rx; },
            .tx_frequency = [] { return Ops::tx; },
            .metric_b = [] { return 1234u; },
            .quality_capped = [](u32 cap) { return Ops::quality < cap ? Ops::quality : cap; },
            .rf_flag = [] { return Ops::rf; },
            .network_type = [] { return Ops::net; },
            .sub_mode = [] { return 2u; },
            .link_state_class = [] { return 3u; },
        };
        in_pers([] {
            diag_reset_for_tests();
            diag_set_ops(&ops);
            sci_sink::open(sink);
        });
        g_wire.clear();
        g_seen.clear();
        g_lines.clear();
    }
    void TearDown() override {
        in_pers([] {
            diag_reset_for_tests();
            sci_sink::open(nullptr);
        });
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> f) {
        post_call_to_task(TASK_PERS, std::move(f));
        run();
    }
    static void request(u32 type, u16 period = 0) {
        std::vector<u8> b(20, 0);
        auto *h = reinterpret_cast<TaskMessage *>(b.data());
        h->length = 20;
        h->id = DIAG_MSG_REQUEST;
        b[8] = 7;
        b[9] = 2;
        be32_put(b.data() + 12, type);
        be16_put(b.data() + 16, period);
        in_pers([b] { diag_request(reinterpret_cast<const TaskMessage *>(b.data())); });
    }
    static void wait_s(u32 seconds) { wait_ms(seconds * 1000); }
    static void wait_ms(u32 ms) {
        for (u32 i = 0; i < ms / 100; ++i) {
            advance_ms(100);
            run();
        }
    }
};

std::string d_line(u16 value, u16 b, u16 c) {
    char out[40];
    return std::string(out, diag_format_d_line(out, sizeof out, value, b, c));
}

TEST_F(SciDiagTest, LineTexts) {
    EXPECT_EQ(d_line(0xFFFF, DIAG_NONE_B, DIAG_NONE_C), "D:65535:----:--\r");
    EXPECT_EQ(d_line(0, DIAG_NONE_B, DIAG_NONE_C), "D:65535:----:--\r");
    EXPECT_EQ(d_line(static_cast<u16>(-85), DIAG_NONE_B, 4321), "D:084:----:43\r");
    EXPECT_EQ(d_line(static_cast<u16>(-110), 1234, 500), "D:109:12.34:05\r");
    EXPECT_EQ(d_line(0xFFFE, 1205, DIAG_NONE_C), "D:001:12.5:--\r");
    char out[48];
    // 851.0125 MHz keeps the zero after its point.
    EXPECT_EQ(std::string(out, diag_format_txrx_line(out, sizeof out, 851012500, 806000001)),
              "TxRx:851.012500:806.000001\r");
    EXPECT_EQ(std::string(out, diag_format_txrx_line(out, sizeof out, 0, 4294967295u)),
              "TxRx:  0.000000:4294.967295\r");
}

TEST_F(SciDiagTest, TxRxRequestWritesTheLineTransmitFirst) {
    Ops::tx = 851012500;
    Ops::rx = 806012500;
    request(23);
    EXPECT_EQ(g_wire, "TxRx:851.012500:806.012500\r");
    EXPECT_TRUE(g_seen.empty());  // no reply
}

TEST_F(SciDiagTest, PeriodicLineOncePerSecondUntilPeriodZero) {
    request(24, 1000);
    wait_ms(3500);
    EXPECT_EQ(g_wire, "D:65535:----:--\rD:65535:----:--\rD:65535:----:--\r");
    // A new period restarts the one timer: still one line a second.
    request(24, 1000);
    g_wire.clear();
    wait_ms(2500);
    EXPECT_EQ(g_wire, "D:65535:----:--\rD:65535:----:--\r");
    request(24, 0);
    g_wire.clear();
    wait_s(3);
    EXPECT_EQ(g_wire, "");
}

TEST_F(SciDiagTest, PeriodicValuesFollowTheirEnables) {
    Ops::personality = 2;
    Ops::quality = 4321;
    auto condition = [](u32 sub, u32 c) {
        std::vector<u8> b(20, 0);
        auto *h = reinterpret_cast<TaskMessage *>(b.data());
        h->length = 20;
        h->id = DIAG_MSG_TEST;
        be32_put(b.data() + 12, c);
        be32_put(b.data() + 16, sub);
        in_pers([b, sub] {
            const auto *m = reinterpret_cast<const TaskMessage *>(b.data());
            sub == 0 ? diag_start_request(m) : diag_stop_request(m);
        });
    };
    std::vector<u8> signal(40, 0);
    reinterpret_cast<TaskMessage *>(signal.data())->length = 40;
    be16_put(signal.data() + 22, static_cast<u16>(-90));
    in_pers([&] { diag_set_signal_value(reinterpret_cast<const TaskMessage *>(signal.data())); });
    in_pers([] { diag_periodic_report(); });
    run();
    EXPECT_EQ(g_wire, "D:65535:0.0:00\r");  // values there, enables off: zeros
    condition(0, 25);
    condition(0, 26);
    condition(0, 27);
    g_wire.clear();
    in_pers([] { diag_periodic_report(); });
    run();
    EXPECT_EQ(g_wire, "D:089:12.34:43\r");
    condition(1, 26);
    Ops::rf = 1;  // the RF flag outside mode 2: no signal value
    g_wire.clear();
    in_pers([] { diag_periodic_report(); });
    run();
    EXPECT_EQ(g_wire, "D:65535:0.0:43\r");
}

TEST_F(SciDiagTest, RepliesAndSources) {
    Ops::mode = 1;
    Ops::net = 6;
    Ops::rx = 851012500;
    Ops::tx = 806012500;
    request(10);
    request(99);
    request(12);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].id, DIAG_MSG_REPLY);
    EXPECT_EQ(g_seen[0].w0, 10u);
    EXPECT_EQ(g_seen[0].w1, 851012500u);
    EXPECT_EQ(g_seen[0].w2, 806012500u);
    EXPECT_EQ(g_seen[0].w3, 0x312u);  // link class 3, network 6/sub-mode 2 -> 1, mode 1 -> 2
    EXPECT_EQ(g_seen[1].w0, 99u);
    EXPECT_EQ(g_seen[1].w1 | g_seen[1].w2 | g_seen[1].w3, 0u);
    EXPECT_EQ(g_seen[2].id, 0x1857);
    Ops::quality = 9949;
    EXPECT_EQ(sci_status_level_percent(), 99u);
    Ops::quality = 20000;  // capped at 10000: 100
    EXPECT_EQ(sci_status_level_percent(), 100u);
    Ops::mode = 0;
    EXPECT_EQ(sci_status_level_percent(), 255u);
    EXPECT_EQ(sci_status_rssi(), DIAG_NO_SIGNAL);
}

// Hold time 10 s: event 27 starts it; the first expiry turns the state on, drops line 52 and
// pauses 70 s; then 180 s more on line level 1, and the second expiry sends 0x1438.
TEST_F(SciDiagTest, HoldSequenceOnLine52) {
    in_pers([] { hold_configure(10'000, 1); });
    in_pers([] { hold_listener(30); });  // idle: still level 1
    EXPECT_EQ(hold_line_level(), 1u);
    EXPECT_TRUE(g_seen.empty());
    in_pers([] { hold_listener(27); });
    wait_s(9);
    EXPECT_EQ(hold_state_on(), 0u);
    wait_s(2);
    EXPECT_EQ(hold_state_on(), 1u);
    EXPECT_EQ(hold_line_level(), 0u);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].id, HOLD_MSG_STATE);
    EXPECT_EQ(g_seen[0].w0, 10u);
    EXPECT_EQ(g_seen[0].w1, 1u);
    in_pers([] { hold_listener(27); });  // the pause runs: no new hold timer
    wait_s(68);  // 79 s: the 70 s pause began at 10 s
    EXPECT_EQ(hold_line_level(), 0u);
    wait_s(3);
    EXPECT_EQ(hold_line_level(), 1u);
    wait_s(176);  // 258 s: the 180 s hold began at 80 s
    EXPECT_EQ(g_seen.size(), 1u);
    wait_s(4);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].id, HOLD_MSG_SECOND);
    in_pers([] { hold_listener(30); });
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[2].id, HOLD_MSG_STATE);
    EXPECT_EQ(g_seen[2].w0, 11u);
    EXPECT_EQ(hold_state_on(), 0u);
    EXPECT_EQ(hold_line_level(), 1u);
    // Every level went to line 52 as an output request: idle stop, the first expiry, the
    // pause's end and the stop.
    using L = std::vector<std::pair<u32, u32>>;
    EXPECT_EQ(g_lines, (L{{52, 1}, {52, 0}, {52, 1}, {52, 1}}));
}

}  // namespace

namespace {

struct TestOps {
    static inline std::vector<std::string> calls;
    static inline u32 assigned = 0;
    static inline u32 smlog_result = 0;
    static inline u32 smlog_on = 0;
};

void add_call(const char *what, u32 value) {
    TestOps::calls.push_back(std::string(what) + std::to_string(value));
}

class SciDiagConditionTest : public SciDiagTest {
  protected:
    void SetUp() override {
        SciDiagTest::SetUp();
        TestOps::calls.clear();
        TestOps::assigned = 0;
        static const DiagOps ops = {
            .personality = [] { return Ops::personality; },
            .test_start = [](u32 c) { add_call("start", c); },
            .test_stop =
                [](void (*done)(void)) {
                    add_call("stop", 0);
                    done();  // no test runs: at once
                },
            .claim_session = [](u32 kind) { add_call("claim", kind); },
            .assigned_id_in_use = [] { return TestOps::assigned; },
            .rx_measurement = [](u32 on) { add_call("measure", on); },
            .smlog_start = [] { TestOps::smlog_on = 1; return TestOps::smlog_result; },
            .smlog_stop = [] { TestOps::smlog_on = 0; },
            .smlog_active = [] { return TestOps::smlog_on; },
        };
        in_pers([] { diag_set_ops(&ops); });
    }
    static void condition(u32 sub, u32 c) {
        std::vector<u8> b(20, 0);
        auto *h = reinterpret_cast<TaskMessage *>(b.data());
        h->length = 20;
        h->id = DIAG_MSG_TEST;
        be32_put(b.data() + 12, c);
        in_pers([b, sub] {
            const auto *m = reinterpret_cast<const TaskMessage *>(b.data());
            sub == 0 ? diag_start_request(m) : diag_stop_request(m);
        });
    }
    static void smlog(u32 type) {
        std::vector<u8> b(16, 0);
        auto *h = reinterpret_cast<TaskMessage *>(b.data());
        h->length = 16;
        h->id = DIAG_MSG_SMLOG;
        b[8] = 5;
        b[9] = 6;
        be32_put(b.data() + 12, type);
        in_pers([b] { diag_smlog_request(reinterpret_cast<const TaskMessage *>(b.data())); });
        run();
    }
};

TEST_F(SciDiagConditionTest, TestConditionsReachTheirOwners) {
    using V = std::vector<std::string>;
    for (u32 c = 0; c <= 5; ++c) {
        condition(0, c);
    }
    EXPECT_EQ(TestOps::calls, (V{"start0", "start1", "start2", "start3", "start4", "start5"}));
    TestOps::calls.clear();
    // Stops: 0 and 3 return to mode 1 once the test ended; 1, 2, 4 and 5 do nothing.
    for (u32 c = 0; c <= 5; ++c) {
        condition(1, c);
    }
    EXPECT_EQ(TestOps::calls, (V{"stop0", "claim1", "stop0", "claim1"}));
    TestOps::calls.clear();
    // 7 and 8 claim the mode or channel session, not while the assigned identity is in use.
    condition(0, 7);
    condition(0, 8);
    condition(1, 7);
    TestOps::assigned = 1;
    condition(0, 7);
    EXPECT_EQ(TestOps::calls, (V{"claim1", "claim2"}));
    TestOps::calls.clear();
    // 6 (and 26) switch the receive measurement reporting in personality 2 only; the stop of 6
    // returns to mode 1 in every personality.
    TestOps::assigned = 0;
    condition(0, 6);
    condition(1, 6);
    EXPECT_EQ(TestOps::calls, (V{"stop0", "claim1"}));
    TestOps::calls.clear();
    Ops::personality = 2;
    condition(0, 6);
    condition(0, 26);
    condition(1, 26);
    EXPECT_EQ(TestOps::calls, (V{"measure1", "measure1", "measure0"}));
}

TEST_F(SciDiagConditionTest, SystemManagementLogRequestsAreAnsweredEachTime) {
    auto last = [] {
        EXPECT_FALSE(g_seen.empty());
        return g_seen.empty() ? Seen{} : g_seen.back();
    };
    smlog(3);
    EXPECT_EQ(last().id, DIAG_MSG_SMLOG_REPLY);
    EXPECT_EQ(last().w0, 3u);
    EXPECT_EQ(last().w2, 2u);  // inactive
    smlog(1);
    EXPECT_EQ(last().w0, 1u);
    EXPECT_EQ(last().w1, 0u);
    smlog(3);
    EXPECT_EQ(last().w2, 1u);  // active
    smlog(2);
    smlog(3);
    EXPECT_EQ(last().w2, 2u);
    TestOps::smlog_result = 1;  // the engine is not initialised
    smlog(1);
    EXPECT_EQ(last().w1, 1u);
    const u32 before = TestOps::smlog_on;
    smlog(9);  // changes nothing, still answered with zeros
    EXPECT_EQ(last().w0, 9u);
    EXPECT_EQ(last().w1 | last().w2, 0u);
    EXPECT_EQ(TestOps::smlog_on, before);
    EXPECT_EQ(g_seen.size(), 7u);
}

}  // namespace
