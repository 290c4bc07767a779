// tests/callctl/instr_rf_cal_test.cpp: the RF calibration and reference offset commands typed
// on the console's grammar and run in the CP task: the deviation calibration's deferred answer,
// the VCO values of NV item 50 with one final reply, and the synthesizer's reference offset.
#include "callctl/instr_rf_cal.h"

#include <cstring>
#include <string>
#include <vector>

#include "callctl/rfctl.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "radio_hw/rf_vco_cal.h"
#include "storage/nv_store.h"
#include "tests/callctl/instr_console_fixture.h"

namespace {

class InstrRfCalTest : public InstrConsoleTest {
  protected:
    void SetUp() override {
        InstrConsoleTest::SetUp();
        in_cp([] { instr_rf_cal_register(); }, 1);
        pers().clear();
    }
    static u32 finals(const std::vector<Reply> &r) {
        u32 n = 0;
        for (const Reply &x : r) {
            n += x.last;
        }
        return n;
    }
};

}  // namespace

TEST_F(InstrRfCalTest, DeviationCalibrationAnswersItsFrequencyLater) {
    auto r = type("298 0");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].last, 0) << "the handler's answer is deferred";
    EXPECT_EQ(r[1].ints, std::vector<s32>{145'640'000});
    EXPECT_EQ(r[1].id, 72u);
    EXPECT_EQ(r[2].last, 1);
    EXPECT_EQ(r[2].code, 0u);
    EXPECT_EQ(r[2].id, 72u);
    EXPECT_EQ(rf_tx_dev_cal_frequency(), 145'640'000u);
    EXPECT_EQ(type("298 -1").back().code, 3u);
    r = type("299 1");
    EXPECT_EQ(r.front().text, "Unsupported command for this platform.");
    EXPECT_EQ(r.back().code, 4u);
}

TEST_F(InstrRfCalTest, VcoValuesSendOneFinalReplyWithTheStoredSensitivities) {
    auto r = type("508");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].text, "vcxo values: NOT VALID");
    EXPECT_EQ(r[1].ints, (std::vector<s32>{0, 0, 0, 0}));
    EXPECT_EQ(r[2].text, "vco values: NOT VALID") << "no value stored yet";
    EXPECT_EQ(finals(r), 1u) << "the four zeros are an intermediate reply";
    EXPECT_EQ(r[3].last, 1);
    EXPECT_EQ(r[3].ints.size(), 8u) << "the eight sensitivities";
}

TEST_F(InstrRfCalTest, ReferenceOffsetIsOverriddenReleasedAndExplained) {
    auto r = type("407");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].ints.size(), 2u) << "transmit, then receive";
    r = type("407 25");
    EXPECT_EQ(r.back().code, 0u);
    r = type("407 r");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text, "Override Released");
    r = type("407 ?");
    ASSERT_EQ(r.size(), 1u) << "the first of 17 lines; the console asks for the others";
    EXPECT_EQ(r[0].text, "   *** RAVERA_CMD_ID_OVERRIDE_SYNTH_REF_OFFSET ***\r");
    EXPECT_EQ(r[0].last, 0);
    EXPECT_EQ(type("407 x").back().code, 3u);
}

// The verification without offsets explains itself (the grammar refuses other shapes).
TEST_F(InstrRfCalTest, TheVerificationWithoutOffsetsSendsItsHelp) {
    auto r = type("300");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].id, 127u);
    EXPECT_EQ(r[0].text, "Verify TCXO cal\r300 RxOffset\r300 RxOffset TxOffset");
    EXPECT_EQ(r[1].code, 3u);
}

// 301 reads the four values this board leaves at 0 and cannot calibrate them; 302 reads the eight
// sensitivities in use (none before a table was built).
TEST_F(InstrRfCalTest, CalibrationValuesAreReadAndTheFourCannotBeCalibrated) {
    auto r = type("301 1");
    EXPECT_EQ(r.back().ints, (std::vector<s32>{0, 0, 0, 0}));
    EXPECT_EQ(r.back().code, 0u);
    r = type("301 0 10");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text, "Cal failed: not supported");
    EXPECT_EQ(r[0].id, 75u);
    EXPECT_EQ(r[1].code, 4u);
    r = type("302 1");
    EXPECT_EQ(r.back().ints, std::vector<s32>(8, 0));
    EXPECT_EQ(r.back().code, 0u);
}
