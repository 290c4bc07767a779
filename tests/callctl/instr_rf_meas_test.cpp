// tests/callctl/instr_rf_meas_test.cpp: the averaged receive measurements typed on the console's
// grammar and run in the CP task with the FPGA and DSP models: the level check and the level
// average take 50 paced readings each and answer once, and never run together.
#include "callctl/instr_rf_meas.h"

#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "platform/hw/dsp/dsp_model.h"
#include "tests/callctl/instr_console_fixture.h"

namespace {

class InstrRfMeasTest : public InstrConsoleTest {
  protected:
    void SetUp() override {
        InstrConsoleTest::SetUp();
        in_cp([] { instr_rf_meas_register(); }, 1);
        pers().clear();
    }
};

}  // namespace

TEST_F(InstrRfMeasTest, TheLevelCheckAndTheLevelAverageNeverRunTogether) {
    auto r = type("313 100");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].last, 0) << "deferred";
    EXPECT_EQ(instr_rf_meas_running(), 1u);
    r = type("387");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 4u) << "the averager is in use";
    EXPECT_EQ(type("313 5").back().code, 4u);
    pers().clear();
    kernel_advance_ms(3000);  // 50 readings 10 ms apart, each with its DSP call
    r = replies();
    ASSERT_EQ(r.size(), 1u) << "one answer for the 50 readings";
    EXPECT_EQ(r[0].id, 29u);
    EXPECT_EQ(r[0].last, 1);
    EXPECT_EQ(r[0].code, 0u);
    EXPECT_EQ(r[0].ints.size(), 2u);
    EXPECT_EQ(instr_rf_meas_running(), 0u);

    r = type("387");
    EXPECT_EQ(r.back().last, 0);
    pers().clear();
    kernel_advance_ms(3000);  // 50 readings 10 ms apart, each with its DSP call
    r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, 149u);
    EXPECT_EQ(r[0].ints.size(), 1u);
}

TEST_F(InstrRfMeasTest, TheCommand43AverageAnswersAtOnce) {
    auto r = type("378", 3000);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 0u);
    EXPECT_EQ(r[0].last, 1);
    EXPECT_EQ(r[0].ints.size(), 1u);
}

// The sweep refuses a sample count of 0 before it starts anything (the console's grammar
// refuses a frequency outside 50 MHz to 1 GHz).
TEST_F(InstrRfMeasTest, TheSweepRefusesASampleCountOfZero) {
    for (const char *line : {"117 851012500 0", "117 851012500 10 0"}) {
        EXPECT_EQ(type(line).back().code, 3u) << line;
        EXPECT_EQ(instr_sweep_running(), 0u) << line;
    }
}

// The sweep in virtual time with one reading per setting: 52 coarse settings (0, 5, ... 255) and
// 21 fine ones around the best, each setting's reading at least 10 ms after the one before (the
// DSP answers within 1 ms here; the 10 ms timer ends on the second 10 ms tick); the final reply
// carries the model's peak setting and its reading.
TEST_F(InstrRfMeasTest, TheSweepPacesItsSettings10MsApartAndFindsThePeak) {
    dsp_model_knobs().tune_peak_setting = 137;
    dsp_model_knobs().reply_delay_ns = 1'000'000;
    const u32 before = dsp_model_count_of(43);
    auto r = type("117 851012500 1 1");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().last, 0) << "deferred";
    pers().clear();
    std::vector<Reply> done;
    for (int i = 0; i < 100 && done.empty(); ++i) {
        kernel_advance_ms(100);
        for (const Reply &x : replies()) {
            if (x.id == 49 && x.last != 0) {
                done.push_back(x);
            }
        }
    }
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, 0u);
    EXPECT_EQ(done[0].ints, (std::vector<s32>{137, 2000}));
    EXPECT_EQ(instr_sweep_running(), 0u);
    EXPECT_EQ(dsp_model_count_of(43) - before, 52u + 21u);
    std::vector<u64> times;
    for (const DspModelRequest &q : dsp_model_requests()) {
        if (q.command == 43) {
            times.push_back(q.time_ns);
        }
    }
    ASSERT_GE(times.size(), 73u);
    times.erase(times.begin(), times.end() - 73);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 10'000'000u) << "reading " << i;
        EXPECT_LE(times[i] - times[i - 1], 21'000'000u) << "reading " << i;
    }
    dsp_model_knobs() = {};
}
