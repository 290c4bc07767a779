// tests/radio_hw/rf_vco_cal_test.cpp: the transmit VCO sensitivity calibration: the slope of a
// segment and its tolerance, and a procedure that cannot measure (no database 0) still ending
// through the release of its test channel with one call of its callback.
#include "radio_hw/rf_vco_cal.h"

#include <vector>

#include "radio_hw/rf_synth.h"
#include "tests/radio_hw/rf_fixture.h"

namespace {

struct Done {
    u32 status;
    u8 ok;
    bool operator==(const Done &) const = default;
};
std::vector<Done> &dones() {
    static std::vector<Done> d;
    return d;
}
void keep_done(u32 status, u8 ok, const RfVcoCalRecord *) { dones().push_back({status, ok}); }

TEST(RfVcoCalSlope, SegmentsRoundHalfAwayFromZeroAndEqualReadingsGiveAllOnes) {
    struct Case {
        u32 f0, f1;
        u16 r0, r1;
        u16 want;
    };
    const Case cases[] = {
        {800'000'000, 800'013'250, 100, 153, 250},       // 13,250 / 53
        {800'000'000, 800'000'005, 100, 102, 3},         // 2.5 rounds up
        {800'000'000, 800'000'005, 102, 100, 0xFFFD},    // -2.5 rounds away from zero: -3
        {800'000'000, 800'000'007, 100, 103, 2},         // 2.33
        {800'000'000, 810'000'000, 1234, 1234, 0xFFFF},  // equal readings
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rf_vco_cal_slope(c.f0, c.f1, c.r0, c.r1), c.want) << c.r0 << " " << c.r1;
    }
}

TEST(RfVcoCalSlope, ToleranceIsAPercentOfTheReference) {
    EXPECT_TRUE(rf_vco_cal_within(360, 400, 10));
    EXPECT_TRUE(rf_vco_cal_within(400, 400, 10));
    EXPECT_TRUE(rf_vco_cal_within(440, 400, 10));
    EXPECT_FALSE(rf_vco_cal_within(359, 400, 10));
    EXPECT_FALSE(rf_vco_cal_within(441, 400, 10));
    EXPECT_TRUE(rf_vco_cal_within(540, 400, 35));
    EXPECT_FALSE(rf_vco_cal_within(0xFFFF, 400, 35));
    EXPECT_FALSE(rf_vco_cal_within(1, 0, 35));  // a zero reference passes only zero
    EXPECT_TRUE(rf_vco_cal_within(0, 0, 35));
}

class RfVcoCalTest : public RfTest {
  protected:
    void SetUp() override {
        RfTest::SetUp();
        dones().clear();
        in_iohi([] {
            fpga_banks_reset();
            rf_frontend_init();
            rf_rx_profile_load();
            rfseq_reset();
            rfseq_enable();
            rf_mode_init();
        });
    }
};

TEST_F(RfVcoCalTest, WithoutDatabaseZeroTheProcedureEndsOnceWithStatusOne) {
    ASSERT_NE(rf_synth_kind(), RF_SYNTH_KIND_B);
    from_task([] { rf_vco_cal_request(keep_done, 10); }, 200);
    EXPECT_EQ(dones(), (std::vector<Done>{{RF_VCO_CAL_NO_DB, 0}}));
    // A second request after the first ended runs again and ends the same way.
    from_task([] { rf_vco_cal_request(keep_done, 10); }, 200);
    EXPECT_EQ(dones().size(), 2u);
}

}  // namespace
