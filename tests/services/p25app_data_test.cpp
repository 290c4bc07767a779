// The P25 data mode's machine in the PERS task with the databases closed and no scan list: the
// periodic check asks the arbiter for the radio and, with nothing to measure, gives it back and
// looks again after the dwell time, not at once; a busy (woken) mode does not ask; a call that ends
// while data-mode access is asked for is remembered and ends the mode once it listens again; the
// state query's reasons.
#include "net/dsvc_access.h"
#include "services/p25app.h"
#include "services/p25app_data.h"
#include "services/p25app_hold.h"
#include "services/p25app_ready.h"
#include "services/sreq_dmode.h"
#include "tests/services/p25app_fixture.h"

namespace {

class P25AppDataTest : public P25AppDataSideTest {
  protected:
    void SetUp() override {
        P25AppDataSideTest::SetUp();
        in_pers([] {
            DataModeState &d = p25app_data_state();
            d.active = 1;
            d.dwell_ms = 1000;
        });
    }
    static DataModeState data() {
        DataModeState d{};
        in_pers([&d] { d = p25app_data_state(); });
        return d;
    }
    // Whether the mode's client holds the radio (the arbiter's holder has its priority).
    static bool holds_radio() {
        u32 priority = 0;
        in_pers([&priority] { priority = dsvc_holder_priority(); });
        return priority == P25APP_DATA_RADIO_PRIORITY;
    }
};

TEST_F(P25AppDataTest, WithNothingToMeasureTheRadioIsGivenBackAndAskedForAgainAfterTheDwell) {
    u32 grants = 0;
    in_pers([] {
        p25app_data_state().state = P25APP_DATA_LISTENING;
        p25app_data_check();
        EXPECT_EQ(p25app_data_state().state, P25APP_DATA_REQUESTING_RADIO);
    });
    advance(1);
    // Granted (nobody else asks), nothing to walk: listening again with the radio released.
    EXPECT_EQ(data().state, P25APP_DATA_LISTENING);
    EXPECT_EQ(data().member_under_test, P25APP_DATA_NONE);
    EXPECT_FALSE(holds_radio());
    // The next check only after the dwell time.
    for (u32 ms = 0; ms < 900; ms += 50) {
        advance(50);
        if (holds_radio() || data().state != P25APP_DATA_LISTENING) {
            ++grants;
        }
    }
    EXPECT_EQ(grants, 0u);
    // A busy mode (woken) does not ask.
    in_pers([] {
        p25app_data_state().wake = 1;
        p25app_data_check();
    });
    EXPECT_EQ(data().state, P25APP_DATA_LISTENING);
}

TEST_F(P25AppDataTest, ACallEndingWhileAccessIsAskedForEndsTheModeWhenItListensAgain) {
    in_pers([] {
        p25app_data_state().state = P25APP_DATA_ACCESS_REQUESTED;
        p25app_data_call_ended();
    });
    EXPECT_EQ(data().state, P25APP_DATA_ACCESS_REQUESTED);
    EXPECT_EQ(data().call_pending, 1);
    in_pers([] { p25app_data_access_result(0); });  // not granted: listening again
    EXPECT_EQ(data().state, P25APP_DATA_IDLE);
    EXPECT_EQ(data().active, 0);
    EXPECT_EQ(data().call_pending, 0);
    in_pers([] { EXPECT_EQ(sreq_dmode_view().left, 1u); });
}

TEST_F(P25AppDataTest, TheStateQueryReportsItsReasonInOrderOfPrecedence) {
    struct Case {
        const char *name;
        u8 active;
        u8 entered_by_hook;
        u8 fixed_flag;
        u16 override_tg;
        u32 reason;
    };
    const Case cases[] = {
        {"outside the mode", 0, 1, 1, 7, 0},
        {"entered by the hook", 1, 1, 1, 7, 3},
        {"a fixed wish", 1, 0, 1, 7, 7},
        {"an override", 1, 0, 0, 7, 9},
        {"a scan of at most one member", 1, 0, 0, 0, 4},
    };
    for (const Case &c : cases) {
        u32 reason = 99;
        in_pers([&] {
            sreq_dmode_reset_for_tests();
            DataModeState &d = p25app_data_state();
            d.active = c.active;
            d.state = c.active != 0 ? P25APP_DATA_LISTENING : P25APP_DATA_IDLE;
            d.entered_by_hook = c.entered_by_hook;
            d.fixed_flag = c.fixed_flag;
            p25app_set_override(c.override_tg);
            sreq_report_data_reason(0, 99, 0, 0);  // a mark: overwritten by the query's report
            p25app_data_report();
            reason = sreq_dmode_view().reason;
        });
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

}  // namespace
