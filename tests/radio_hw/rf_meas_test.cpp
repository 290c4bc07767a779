// tests/radio_hw/rf_meas_test.cpp: receive levels against the DSP's model. The detectors' pairs
// go out with command 46; the model measures the signal on the tuned frequency and reports it
// every 50 ms; the reports reach the status and detector observers and set the signal strength.
// The squelch threshold requests send their five words with command 74, then 75, and the
// detector's result comes back as opcode 5.
#include <gtest/gtest.h>

#include <vector>

#include "platform/byteorder.h"
#include "radio_hw/dsp_opcodes.h"
#include "radio_hw/rf_level.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_thr.h"
#include "storage/config_db.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

constexpr u32 kTuned = 851'012'500;

struct Report {
    u16 opcode, first, second;
};
std::vector<Report> g_reports;
void keep(u16 opcode, const u8 *record, u32 size) {
    g_reports.push_back({opcode, be16_get(record), size >= 4 ? be16_get(record + 2) : u16{0}});
}

struct Status {
    u16 a;
    u32 b, kind, state;
};
std::vector<Status> g_status;
std::vector<u32> g_bits;

class RfMeasTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        g_reports.clear();
        g_status.clear();
        g_bits.clear();
        for (u16 op = 1; op <= 5; ++op) {
            dsp_opcode_set_handler(op, keep);
        }
        ASSERT_EQ(start_dsp(), 1);
        dsp_model_set_rx_frequency(kTuned);
        db_init(true);  // the databases stay closed: the built-in tables
    }
    void TearDown() override {
        for (u16 op = 1; op <= 5; ++op) {
            dsp_opcode_set_handler(op, nullptr);
        }
        rf_meas_reset();
        db_test_reset();
        DspTest::TearDown();
    }
    // What IO_HI does with each report the model sent.
    void hand_reports_on() {
        for (const Report &r : g_reports) {
            if (r.opcode >= 1 && r.opcode <= 4) {
                rf_meas_report(r.opcode, r.first, r.second);
            }
        }
    }
};

TEST_F(RfMeasTest, SignalOnTheTunedFrequencyReachesTheObservers) {
    // Database 0 is closed: band 0's defaults, squelch level -110 dBm with 4 dB hysteresis.
    ASSERT_TRUE(threads.run([] { rf_det_init(); }));
    rf_status_observer_set([](u16 a, u32 b, u32 kind, u32 state) { g_status.push_back({a, b, kind, state}); },
                           0, 1, 1);
    rf_det_observer_add(1, [](u16, u32, u32 bit) { g_bits.push_back(bit); });
    RfDetectorSetup setup{};
    setup.level_monitor_on = 1;
    setup.use_band_thresholds = 1;
    ASSERT_TRUE(threads.run([&] { rf_det_configure(setup, 0); }));
    ASSERT_EQ(dsp_model_count_of(46), 2u);  // the start's, then this one
    const DspModelRequest &start = dsp_model_requests().back();
    EXPECT_EQ(be16_get(start.args[1].data.data()), static_cast<u16>(-1140));  // (-114, -110) x 10
    EXPECT_EQ(be16_get(start.args[1].data.data() + 2), static_cast<u16>(-1100));
    EXPECT_EQ(be16_get(start.args[3].data.data()), 1);

    rf_meas_set_frequency(kTuned);
    rf_meas_reporting_on();
    dsp_model_set_rssi(kTuned, -955);
    dsp_model_set_rssi(kTuned + 12'500, -500);  // a stronger signal elsewhere is not measured
    g_reports.clear();
    kernel_advance_ms(120);
    ASSERT_GE(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].opcode, 1);
    EXPECT_EQ(g_reports[0].first, 1);  // above -110 dBm
    EXPECT_EQ(static_cast<s16>(g_reports[0].second), -955);
    hand_reports_on();
    ASSERT_FALSE(g_status.empty());
    EXPECT_EQ(static_cast<s16>(g_status[0].a), -955);
    EXPECT_EQ(g_status[0].b, kTuned);
    EXPECT_EQ(g_status[0].kind, 1u);
    EXPECT_EQ(g_status[0].state, 2u);  // above
    EXPECT_EQ(g_bits, (std::vector<u32>{1}));  // told once, on the first report
    EXPECT_EQ(static_cast<s16>(rf_meas_rssi()), -955);
    EXPECT_EQ(rf_meas_latched_frequency(), kTuned);

    // The signal fades to -112 dBm: inside the hysteresis the bit holds; at -115 dBm it clears.
    g_reports.clear();
    dsp_model_set_rssi(kTuned, -1120);
    kernel_advance_ms(60);
    dsp_model_set_rssi(kTuned, -1150);
    kernel_advance_ms(60);
    hand_reports_on();
    ASSERT_GE(g_reports.size(), 2u);
    EXPECT_EQ(g_reports.front().first, 1);
    EXPECT_EQ(g_reports.back().first, 0);
    EXPECT_EQ(g_bits, (std::vector<u32>{1, 0}));
    EXPECT_EQ(rf_det_kind_state(1), 1u);  // below

    ASSERT_TRUE(threads.run([] { rf_meas_thresholds_stop(); }));
    g_reports.clear();
    kernel_advance_ms(120);
    EXPECT_TRUE(g_reports.empty()) << "no reports without thresholds";
}

TEST_F(RfMeasTest, ThresholdKindsSendTheirWordsThenTheDetectorAnswers) {
    rf_thr_tables_load();  // database 0 closed: the built-in tables
    EXPECT_EQ(rf_thr_defaults_used(), 1);
    const struct {
        SquelchRequest request;
        std::array<u16, 5> words;
    } rows[] = {
        {{kTuned, 0, RF_THR_TABLE, 0}, {0, 2583, 2583, 0x7893, 38}},        // step 8, no correction
        {{kTuned, 2, RF_THR_TABLE, 2}, {2, 2400, 2400, 0x7893, 38}},        // step 20
        {{kTuned, 0, RF_THR_INTERPOLATED, 14}, {0, 1569, 1569, 0x7893, 38}},  // half-way on the line
        {{kTuned, 1, RF_THR_FIXED, 0}, {1, 4750, 0x7FFF, 0x65AD, 10}},
        {{kTuned, 2, RF_THR_OFFSET, 10}, {2, 7000, 0x7FFF, 0x65AD, 10}},    // step 10: unchanged
        {{kTuned, 2, RF_THR_OFFSET, 20}, {2, 2000, 0x7FFF, 0x65AD, 10}},    // step 20: -5000
        {{kTuned, 0, RF_THR_OFFSET, 20}, {0, 0, 0x7FFF, 0x65AD, 10}},       // not below 0
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(threads.run([&] { rf_set_threshold(row.request); }));
        EXPECT_EQ(dsp_model_threshold_words(), row.words) << "kind " << row.request.kind;
        const std::vector<DspModelRequest> &r = dsp_model_requests();
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r[r.size() - 2].command, 74);
        EXPECT_EQ(r.back().command, 75);
    }
    SquelchRequest last{};
    rf_thr_last_request(&last);
    EXPECT_EQ(last.step, 20u);

    // Opcode 5: 1 with a signal on the tuned frequency, 0 without.
    kernel_advance_ms(100);
    g_reports.clear();
    dsp_model_set_rssi(kTuned, -1000);
    ASSERT_TRUE(threads.run([] { rf_thr_start(); }));
    dsp_model_clear_rssi();
    ASSERT_TRUE(threads.run([] { rf_thr_start(); }));
    kernel_advance_ms(100);
    std::vector<u16> results;
    for (const Report &r : g_reports) {
        if (r.opcode == 5) {
            results.push_back(r.first);
        }
    }
    EXPECT_EQ(results, (std::vector<u16>{1, 0}));
}

TEST(RfThrLine, QuadraticLineOfClass12) {
    EXPECT_EQ(rf_thr_line_value(RF_THR_CLASS_QUADRATIC, 0, 8, 8, 2583, 20, 555), 2583);
    EXPECT_EQ(rf_thr_line_value(RF_THR_CLASS_QUADRATIC, 0, 20, 8, 2583, 20, 555), 555);
    EXPECT_EQ(rf_thr_line_value(RF_THR_CLASS_QUADRATIC, 0, 14, 8, 2583, 20, 555), 1866);
    EXPECT_EQ(rf_thr_line_value(1, 0, 14, 8, 2583, 20, 555), 1569);   // a straight line elsewhere
    EXPECT_EQ(rf_thr_line_value(1, 0, 26, 8, 2583, 20, 555), -459);  // extended beyond it
}

}  // namespace
