// tests/callctl/chan_seq_test.cpp: the channel measurement sequencer over the real session and
// RF layer, with the DSP model's levels on the candidates' frequencies.
#include <string>
#include <vector>

#include "callctl/chan_seq.h"
#include "callctl/scan_engine.h"
#include "tests/support/evlog_seen.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/rf_sup.h"
#include "tests/callctl/cp_fixture.h"

namespace {

struct Seen {
    std::vector<std::pair<u16, s16>> results;
    u32 done = 0;
    std::vector<u32> finals;
};
Seen g_seen;

void on_result(u16 index, s16 level) { g_seen.results.emplace_back(index, level); }
void on_done(void) { ++g_seen.done; }
void on_final(u32 v) { g_seen.finals.push_back(v); }

void mode_event(void *payload) {
    u32 event;
    std::memcpy(&event, payload, sizeof event);
    sess_mode_event(0, event, 0);
}
// The board's synthesizer is not brought up here: the DSP model measures what the mode tunes.
void mode_activate(ChannelRequest *request) {
    dsp_model_set_rx_frequency(request->rx_frequency);
    const u32 event = SESS_EV_ACTIVE;
    void *p = msg_alloc_call(TASK_CP, mode_event, sizeof event);
    std::memcpy(p, &event, sizeof event);
    msg_post(TASK_CP);
}
void mode_deactivate(u32) {
    const u32 event = SESS_EV_INACTIVE;
    void *p = msg_alloc_call(TASK_CP, mode_event, sizeof event);
    std::memcpy(p, &event, sizeof event);
    msg_post(TASK_CP);
}
void mode_nothing(void) {}
const ModeOps kMode0{SESS_MODE_NONE, mode_activate, mode_deactivate, mode_nothing, mode_nothing,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr u32 F0 = 851'012'500;
constexpr u32 F1 = 851'025'000;
constexpr u32 F2 = 851'037'500;

ChanSeqCandidate candidate(u32 hz, u8 usable = 1) {
    ChanSeqCandidate c{};
    c.request_type = SESS_TYPE_RFCTL;
    c.rx_frequency = hz;
    c.usable = usable;
    return c;
}

ChanSeqConfig level_config(u16 passes, s16 threshold_dbm) {
    ChanSeqConfig c{};
    c.passes = passes;
    c.measure.level_enable = 1;
    c.measure.threshold_dbm = threshold_dbm;
    return c;
}

class ChanSeqTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_seen = {};
        rf_meas_register();  // the DSP's measurement reports reach the RF layer, as wired
        // BUSY_BEE hands idle deferrals back (the session's and the next pass's).
        threads.run([] {
            task_create(TASK_BUSY_BEE, task_reject_message);
            task_resume(TASK_BUSY_BEE);
            task_wait_started();
            task_release(TASK_BUSY_BEE);
        });
        in_cp([] {
            sess_timers_init();
            sess_init();
            sess_register_mode(0, &kMode0);
            chan_seq_reset();
        });
        dsp_model_clear_rssi();
        dsp_model_set_rssi(F0, -1000);
        dsp_model_set_rssi(F1, -700);
        dsp_model_set_rssi(F2, -1100);
        entries = {candidate(F0), candidate(F1), candidate(F2)};
        results.assign(entries.size(), ChanSeqResult{});
    }
    void TearDown() override {
        in_cp([] { chan_seq_reset(); });
        dsp_model_clear_rssi();
        dsp_model_set_rx_frequency(0);
        CpTest::TearDown();
    }

    u32 start(const ChanSeqConfig &config, ChanSeqResultFn r = on_result, ChanSeqDoneFn d = on_done,
              u64 ms = 2000) {
        u32 answer = 99;
        in_cp([&] {
            answer = chan_seq_start(config, static_cast<u16>(entries.size()), entries.data(),
                                    results.data(), r, d, nullptr);
        }, ms);
        return answer;
    }
    u32 state() {
        u32 s = 99;
        in_cp([&] { s = chan_seq_state(); }, 1);
        return s;
    }

    std::vector<ChanSeqCandidate> entries;
    std::vector<ChanSeqResult> results;
};

}  // namespace

TEST_F(ChanSeqTest, ALevelAboveTheThresholdEndsTheSequenceOnThatCandidate) {
    ASSERT_EQ(start(level_config(1, -80)), 0u);
    EXPECT_EQ(state(), CHAN_SEQ_IDLE);
    ASSERT_EQ(g_seen.results.size(), 1u);
    EXPECT_EQ(g_seen.results[0].first, 1u) << "the second candidate is the strong one";
    EXPECT_NEAR(g_seen.results[0].second, -700, 5);
    EXPECT_EQ(g_seen.done, 1u) << "the found end reports the result, then done";
    EXPECT_EQ(results[0].verdict, CHAN_SEQ_BELOW);
    EXPECT_NEAR(results[0].level, -1000, 5);
    EXPECT_EQ(results[1].verdict, CHAN_SEQ_ABOVE);
    EXPECT_EQ(results[2].done, 0u) << "never measured";
    EXPECT_EQ(sess_get_rx_frequency(), F1) << "the session stays on the found channel";
}

TEST_F(ChanSeqTest, OnePassWithNothingAboveMeasuresEveryUsableCandidateOnceThenDone) {
    entries[1].usable = 0;  // skipped: its strong level is never seen
    ASSERT_EQ(start(level_config(1, -80)), 0u);
    EXPECT_EQ(state(), CHAN_SEQ_IDLE);
    EXPECT_TRUE(g_seen.results.empty());
    EXPECT_EQ(g_seen.done, 1u);
    EXPECT_NEAR(results[0].level, -1000, 5);
    EXPECT_EQ(results[1].done, 0u);
    EXPECT_NEAR(results[2].level, -1100, 5);
}

TEST_F(ChanSeqTest, WithoutMeasurementsEveryCandidateIsBelowAtOnce) {
    ChanSeqConfig config{};
    config.passes = 2;
    ASSERT_EQ(start(config), 0u);
    EXPECT_EQ(state(), CHAN_SEQ_IDLE) << "two passes of three candidates, no waiting";
    EXPECT_EQ(g_seen.done, 1u);
    for (const ChanSeqResult &r : results) {
        EXPECT_EQ(r.verdict, CHAN_SEQ_BELOW);
        EXPECT_EQ(r.level, CHAN_SEQ_NO_LEVEL);
    }
}

TEST_F(ChanSeqTest, EndlessPassesRunUntilStoppedAndTheFinalCallbackEndsThem) {
    dsp_model_set_rssi(F1, -1050);  // nothing above
    ASSERT_EQ(start(level_config(0, -80), on_result, on_done, 3000), 0u);
    EXPECT_NE(state(), CHAN_SEQ_IDLE) << "passes 0 repeats";
    EXPECT_EQ(g_seen.done, 0u);
    in_cp([] { chan_seq_stop_with(on_final); }, 500);
    EXPECT_EQ(state(), CHAN_SEQ_IDLE);
    EXPECT_EQ(g_seen.finals, (std::vector<u32>{0}));
    EXPECT_EQ(g_seen.done, 0u);
}

// While the sequencer measures its candidates, call control is busy: the measurement reports
// carry the candidates' levels and leave the radio's signal strength alone. A sequence being
// stopped no longer holds it.
TEST_F(ChanSeqTest, CallControlIsBusyWhileItMeasuresAndTheSignalStrengthWaits) {
    rf_meas_set_busy_query(cp_is_busy);
    const u16 before = rf_meas_rssi();
    dsp_model_set_rssi(F1, -1050);  // nothing above: the passes go on
    ASSERT_EQ(start(level_config(0, -80), on_result, on_done, 3000), 0u);
    u32 busy = 99;
    in_cp([&] { busy = cp_is_busy(); }, 1);
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(rf_meas_rssi(), before) << "a candidate's level is not the radio's";
    in_cp([] { chan_seq_stop_with(on_final); }, 500);
    in_cp([&] { busy = cp_is_busy(); }, 1);
    EXPECT_EQ(busy, 0u);
    rf_meas_set_busy_query(nullptr);
}

TEST_F(ChanSeqTest, StartRefusalsAreOredAndChangeNothing) {
    ChanSeqConfig config = level_config(0, -80);
    u32 empty = 99;
    in_cp([&] { empty = chan_seq_start(config, 0, entries.data(), results.data(), nullptr, nullptr,
                                       nullptr); }, 1);
    EXPECT_EQ(empty, CHAN_SEQ_ERR_COUNT);
    EXPECT_EQ(state(), CHAN_SEQ_IDLE);

    dsp_model_set_rssi(F1, -1050);
    ASSERT_EQ(start(config, on_result, on_done, 500), 0u);
    u32 again = 99;
    in_cp([&] { again = chan_seq_start(config, 0, entries.data(), results.data(), nullptr,
                                       nullptr, nullptr); }, 1);
    EXPECT_EQ(again, CHAN_SEQ_ERR_RUNNING | CHAN_SEQ_ERR_COUNT | CHAN_SEQ_ERR_ENTRIES_HELD |
                         CHAN_SEQ_ERR_RESULTS_HELD);
    in_cp([] { chan_seq_stop_with(nullptr); }, 500);
}

TEST_F(ChanSeqTest, AStopThatArrivesAfterTheEndIsRecordedAndIgnored) {
    ASSERT_EQ(start(level_config(1, -80)), 0u);
    ASSERT_EQ(state(), CHAN_SEQ_IDLE);
    ASSERT_FALSE(evlog_test_seen(CHAN_SEQ_EVLOG_STOP_IDLE));
    in_cp([] {
        chan_seq_stop(0);
        chan_seq_stop(1);
    }, 100);
    EXPECT_EQ(state(), CHAN_SEQ_IDLE);
    EXPECT_TRUE(evlog_test_seen(CHAN_SEQ_EVLOG_STOP_IDLE));
    EXPECT_EQ(g_seen.results.size(), 1u) << "no second report";
}

TEST_F(ChanSeqTest, AStagedTuneBlockIsTakenOnlyWhileScanning) {
    ScanTuneBlock staged{};
    staged.purpose = 3;
    staged.time_limit_ms = 100;
    ScanTuneBlock out{};
    out.purpose = 9;
    in_cp([&] {
        scan_eng_init();  // the scan engine as the CP task's start leaves it: idle
        chan_stage_tune_put(staged);
        chan_take_tune_block(&out);  // no scan runs in this test
    }, 1);
    EXPECT_EQ(out.purpose, 0u) << "a load without scanning gets an all-zero block";
    EXPECT_EQ(chan_stage_tune_peek().purpose, 3u) << "and the staged block stays";
    StagedSquelch sql{};
    in_cp([&] {
        chan_stage_sql_set_override(42);
        chan_stage_sql_take(&sql);
    }, 1);
    EXPECT_EQ(sql.override_a_enable, 1u);
    EXPECT_EQ(sql.override_a_value, 42u);
    EXPECT_EQ(chan_stage_sql_peek().override_a_enable, 0u) << "taken: back to the default";
    EXPECT_EQ(chan_stage_sql_peek().adjust, 1u);
}
