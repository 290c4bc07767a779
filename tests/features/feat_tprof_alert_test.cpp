// tests/features/feat_tprof_alert_test.cpp: the alert timer in the PERS task in simulated time:
// a side's period, interval and alert; the repeat intervals; a held alert; the other side's
// alert; the refused switch request; a configuration without the record.
#include "features/feat_tprof_feature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "features/feat_tprof.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

struct Sent {
    MessageId id;
    std::vector<u8> bytes;
    u64 ms;
};
std::vector<Sent> g_pers;

std::map<std::pair<u32, u16>, u32> g_fields;
bool g_open = true;
const TprofConfigReader kReader = {
    [] { return g_open; },
    [](u32 id) {
        return id == TPROF_FIELD_ENABLE && g_fields.count({id, 0}) != 0 ? u16{1} : u16{0};
    },
    [](u32 id, u16 instance) {
        auto it = g_fields.find({id, instance});
        return it == g_fields.end() ? 0u : it->second;
    },
};

struct Element {
    u32 enable = 1;
    u32 source = 0;  // EmergencyRequest with action 0
    u32 mode = 2;    // side B only
    u32 b_period_s = 60;
    u32 b_interval_s = 10;
    u32 a_period_s = 30;
    u32 a_interval_s = 10;
    u32 repeat_s = 2;
    u32 repeat_count = 0;
};
void program(const Element &e) {
    g_fields = {{{TPROF_FIELD_ENABLE, 0}, e.enable}, {{0x1D701, 0}, e.source},
                {{0x1D702, 0}, e.mode},              {{0x1D705, 0}, e.b_period_s},
                {{0x1D706, 0}, e.b_interval_s},      {{0x1D708, 0}, e.a_period_s},
                {{0x1D709, 0}, e.a_interval_s},      {{0x1D70C, 0}, e.repeat_s},
                {{0x1D70D, 0}, e.repeat_count},      {{TPROF_FIELD_KIND, 0}, 0},
                {{TPROF_FIELD_NET_SERVICE, 0}, 1}};  // the service on network 0
}

class TprofAlertTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        db_init(true);
        g_pers.clear();
        // The PERS task keeps every message and routes the timers' ticks, as its router does.
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.push_back(Sent{m->id, std::vector<u8>(b, b + m->length), sys_time_ms()});
            if (m->id == TPROF_MSG_TICK_A) {
                feat_tprof_tick_a();
            } else if (m->id == TPROF_MSG_TICK_B) {
                feat_tprof_tick_b();
            } else if (m->id == TPROF_MSG_TICK_QUIET) {
                feat_tprof_tick_quiet();
            }
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        feat_tprof_reset_for_tests();
        feat_tprof_set_config_reader(&kReader);
        feat_tprof_set_ops(nullptr);
        g_open = true;
        evlog_test_clear();
    }
    void TearDown() override {
        in_pers([] { feat_tprof_reset_for_tests(); });
        feat_tprof_set_config_reader(nullptr);
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> body) {
        post_call_to_task(TASK_PERS, std::move(body));
        run();
    }
    static void load(const Element &e) {
        program(e);
        in_pers([] { feat_tprof_load(0, 0); });
    }
    // The times (ms) of the messages id sent so far, and their u32 at 12.
    static std::vector<std::pair<u64, u32>> sent(MessageId id) {
        std::vector<std::pair<u64, u32>> out;
        for (const Sent &s : g_pers) {
            if (s.id == id && s.bytes.size() >= 16) {
                out.emplace_back(s.ms, be32_get(s.bytes.data() + 12));
            }
        }
        return out;
    }
};

TEST_F(TprofAlertTest, ASixtySecondPeriodWithTenSecondIntervalsAlertsAfterSeventySeconds) {
    const u64 start = sys_time_ms();
    load(Element{});
    EXPECT_EQ(feat_tprof_enabled(), 1u);
    EXPECT_EQ(feat_tprof_state(TPROF_B), 1u);
    advance_ms(59000);
    run();
    EXPECT_EQ(feat_tprof_state(TPROF_B), 1u);
    advance_ms(2000);
    run();
    EXPECT_EQ(feat_tprof_state(TPROF_B), 2u);
    advance_ms(8000);
    run();
    EXPECT_TRUE(sent(TPROF_MSG_EMERGENCY).empty());
    advance_ms(2000);
    run();
    const auto emergencies = sent(TPROF_MSG_EMERGENCY);
    ASSERT_EQ(emergencies.size(), 1u);
    // 70 s after the start, within a clock tick of each timer.
    EXPECT_GE(emergencies[0].first - start, 70000u);
    EXPECT_LE(emergencies[0].first - start, 70000u + 2 * KCLOCK_TICK_MS);
    EXPECT_EQ(emergencies[0].second, 0u);  // action 0
    EXPECT_EQ(feat_tprof_state(TPROF_B), 3u);
    // The UI heard each higher state once: period, interval, alerting.
    std::vector<u32> states;
    for (const auto &s : sent(TPROF_MSG_STATE)) {
        states.push_back(s.second);
    }
    EXPECT_EQ(states, (std::vector<u32>{1, 2, 3}));
    // The load's report: enable, mode, source kind, side B's period in ms, enabled.
    const auto loaded = sent(TPROF_MSG_LOADED);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].second, 1u);
    for (const Sent &m : g_pers) {
        if (m.id == TPROF_MSG_LOADED) {
            EXPECT_EQ(be32_get(m.bytes.data() + 24), 60000u);  // side B's period in ms
            EXPECT_EQ(m.bytes[29], 1);                          // enabled
        }
    }
}

TEST_F(TprofAlertTest, WithRepeatCountTwoTheRepeatIntervalRunsTwiceThenThePeriod) {
    Element e;
    e.repeat_count = 2;
    load(e);
    advance_ms(71000);
    run();
    ASSERT_EQ(feat_tprof_state(TPROF_B), 3u);
    // The supplementary services' input A with the flag clear: an activity that forces the
    // alerting side into its repeat interval (2 s), after which it alerts again.
    for (u32 round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        feat_tprof_post_input_a(0);
        run();
        EXPECT_EQ(feat_tprof_state(TPROF_B), 4u);
        advance_ms(2100);
        run();
        EXPECT_EQ(feat_tprof_state(TPROF_B), 3u);
    }
    EXPECT_EQ(sent(TPROF_MSG_EMERGENCY).size(), 3u);
    feat_tprof_post_input_a(0);  // the repeats are used up: back to the period
    run();
    EXPECT_EQ(feat_tprof_state(TPROF_B), 1u);
    advance_ms(2000);
    run();
    EXPECT_EQ(sent(TPROF_MSG_EMERGENCY).size(), 3u);
}

TEST_F(TprofAlertTest, AHeldAlertRunsWhenTheHoldIsCleared) {
    load(Element{});
    in_pers([] { feat_tprof_hold_on(); });
    advance_ms(71000);
    run();
    EXPECT_TRUE(sent(TPROF_MSG_EMERGENCY).empty());
    in_pers([] { feat_tprof_hold_off(); });
    EXPECT_EQ(sent(TPROF_MSG_EMERGENCY).size(), 1u);
}

TEST_F(TprofAlertTest, WithTheOtherSideAlertingAStepGoesToZero) {
    Element e;
    e.mode = 3;  // both sides
    e.a_period_s = 600;
    load(e);
    advance_ms(71000);
    run();
    ASSERT_EQ(feat_tprof_state(TPROF_B), 3u);
    in_pers([] { feat_tprof_quiet_input(2); });  // asks side A to run
    EXPECT_EQ(feat_tprof_state(TPROF_A), 0u);
}

TEST_F(TprofAlertTest, SwitchRequestsTheConfigurationRefuses) {
    load(Element{});  // enable 1: on, and not to be switched off
    u32 result = 0;
    in_pers([&] { result = feat_tprof_request(0, 0); });
    EXPECT_EQ(result, 3u);
    const auto answers = sent(TPROF_MSG_ANSWER);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().second, 3u);
    EXPECT_EQ(feat_tprof_enabled(), 1u);
}

TEST_F(TprofAlertTest, WithoutTheRecordTheFeatureStaysOffAndRecordsWhy) {
    struct Case {
        const char *name;
        bool open;
        u32 kind;  // the element's kind: the load asks for 0
    };
    for (const Case &c :
         {Case{"database_closed", false, 0}, Case{"no_element_of_the_kind", true, 1}}) {
        SCOPED_TRACE(c.name);
        feat_tprof_reset_for_tests();
        evlog_test_clear();
        program(Element{});
        g_fields[{TPROF_FIELD_KIND, 0}] = c.kind;
        g_open = c.open;
        in_pers([] { feat_tprof_load(0, 0); });
        EXPECT_TRUE(evlog_test_seen(TPROF_EVLOG_NO_RECORD));
        EXPECT_EQ(feat_tprof_enabled(), 0u);
        u32 result = 0;
        in_pers([&] { result = feat_tprof_request(1, 0); });
        EXPECT_EQ(result, 3u);
        advance_ms(80000);
        run();
        EXPECT_TRUE(sent(TPROF_MSG_EMERGENCY).empty());
    }
}

TEST_F(TprofAlertTest, AZeroPeriodIsRecordedAndTheLoadGoesOn) {
    Element e;
    e.b_interval_s = 0;
    load(e);
    EXPECT_TRUE(evlog_test_seen(TPROF_EVLOG_ZERO_TIME));
    EXPECT_EQ(feat_tprof_state(TPROF_B), 1u);
}

}  // namespace
