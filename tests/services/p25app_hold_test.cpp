// The P25 data mode's channel support in the PERS task over the data request queue (databases
// closed): a data-mode access granted by the queue starts the scan hold (the scan suspended with
// its block), the hold resumes after its 1,000 ms, gives the access back and, once released, hands
// the data mode back to listening; the access client's users; the hang times of the data mode;
// a selection of the radio's own group outside the mode becomes the talkgroup override until the
// selection is finished.
#include <string>
#include <vector>

#include "callctl/chan_act.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_task.h"
#include "net/dsvc_access.h"
#include "services/p25app.h"
#include "services/p25app_data.h"
#include "services/p25app_hold.h"
#include "services/p25app_ready.h"
#include "services/p25app_reg.h"
#include "services/sreq_dmode.h"
#include "tests/services/p25app_fixture.h"

namespace {

std::vector<std::string> &g_seen = access_calls();

template <int N>
const DataAccessClientOps *user() {
    return recording_access_client<'u', N>();
}

class P25AppHoldTest : public P25AppDataSideTest {
  protected:
    template <typename T>
    static T ask(T (*fn)(void)) {
        T v{};
        in_pers([&v, fn] { v = fn(); });
        return v;
    }
    static u32 data_state() {
        u32 s = 0;
        in_pers([&s] { s = p25app_data_state().state; });
        return s;
    }
    static ScanTuneBlock scan_block() {
        ScanTuneBlock b{};
        chan_scan_block_for_tests(&b);
        return b;
    }
};

TEST_F(P25AppHoldTest, AGrantedAccessHoldsTheScanResumesAfterASecondAndHandsTheModeBack) {
    in_pers([] {
        dreq_submit(base_record(), nullptr);  // the home channel the radio returns to
        p25app_data_register_access();
        DataModeState &d = p25app_data_state();
        d.active = 1;
        d.dwell_ms = 1000;
        d.state = P25APP_DATA_ACCESS_REQUESTED;
        p25app_daccess_request(1, DREQ_NO_TARGET);
    });
    advance(10);
    // The queue started the access: the mode ends its request and the hold suspends the scan.
    EXPECT_EQ(ask(p25app_daccess_state), P25APP_DACCESS_STARTED);
    EXPECT_EQ(data_state(), P25APP_DATA_HOLD_ENDING);
    EXPECT_EQ(ask(p25app_hold_state), P25APP_HOLD_RESUME_PENDING);
    const ScanTuneBlock held = scan_block();
    EXPECT_EQ(held.scan_tune, 1);
    EXPECT_EQ(held.remember, 1);
    EXPECT_EQ(held.purpose, 2u);
    EXPECT_EQ(held.qualify, 1);
    EXPECT_EQ(held.kind6, 0);
    EXPECT_EQ(held.not_qualify, 1);
    EXPECT_TRUE(sent_to_cp(CP_MSG_TX_ABORT).empty());
    advance(900);
    EXPECT_EQ(ask(p25app_hold_state), P25APP_HOLD_RESUME_PENDING);
    advance(200);
    // Resumed: call control told (0x1805, byte 0), the access given back, the hold finished and
    // the mode listening again.
    const auto resumed = sent_to_cp(CP_MSG_TX_ABORT);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0][8], 0u);
    EXPECT_EQ(ask(p25app_daccess_state), P25APP_DACCESS_IDLE);
    EXPECT_EQ(ask(p25app_daccess_token), P25APP_DACCESS_TOKEN_NONE);
    EXPECT_EQ(ask(p25app_hold_state), P25APP_HOLD_IDLE);
    EXPECT_EQ(scan_block().purpose, 0u);
    EXPECT_EQ(data_state(), P25APP_DATA_LISTENING);
    EXPECT_FALSE(evlog_test_seen(P25APP_DACCESS_EVLOG_STATE));
    EXPECT_FALSE(evlog_test_seen(P25APP_HOLD_EVLOG_FINISH));
}

TEST_F(P25AppHoldTest, TheLaterUserIsServedAndASecondRequestChangesNothing) {
    in_pers([] {
        p25app_daccess_register(user<1>());
        p25app_daccess_register(user<1>());  // again: recorded
        p25app_daccess_register(user<2>());
        p25app_daccess_register(user<3>());  // a third: recorded, not taken
        p25app_daccess_request(0, 0);        // an empty queue refuses at once
    });
    EXPECT_TRUE(evlog_test_seen(P25APP_DACCESS_EVLOG_USER));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"u2 result 0 0"}));
    g_seen.clear();
    in_pers([] {
        dreq_submit(base_record(), nullptr);
        p25app_daccess_unregister(user<2>());
        p25app_daccess_request(1, DREQ_NO_TARGET);
        p25app_daccess_request(1, DREQ_NO_TARGET);  // under way: nothing
    });
    advance(10);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"u1 result 1 0"}));
    in_pers([] { p25app_daccess_release(); });
    advance(10);
    EXPECT_EQ(g_seen.back(), "u1 released");
    in_pers([] {
        p25app_daccess_reset();
        p25app_daccess_request(0, 0);  // no user: recorded
    });
    EXPECT_TRUE(evlog_test_seen(P25APP_DACCESS_EVLOG_NO_USER));
}

TEST_F(P25AppHoldTest, TheHangTimeIsZeroUnderAnOverrideAndLongerWhileTheModeHoldsAChannel) {
    struct Case {
        const char *name;
        u8 active;
        u32 state;
        u16 override_tg;
        u32 ms;
    };
    // The databases are closed: the programmed times read 0.
    const Case cases[] = {
        {"outside the mode", 0, P25APP_DATA_IDLE, 0, 0},
        {"listening", 1, P25APP_DATA_LISTENING, 0, 0},
        {"access requested", 1, P25APP_DATA_ACCESS_REQUESTED, 0, 200},
        {"resuming", 1, P25APP_DATA_RESUMING, 0, 200},
        {"call ending", 1, P25APP_DATA_CALL_ENDING, 0, 0},
        {"override", 1, P25APP_DATA_HOLD_ENDING, 7, 0},
    };
    for (const Case &c : cases) {
        u32 ms = 99;
        in_pers([&] {
            DataModeState &d = p25app_data_state();
            d.active = c.active;
            d.state = c.state;
            p25app_set_override(c.override_tg);
            ms = p25app_hang_time(0x11004);
        });
        EXPECT_EQ(ms, c.ms) << c.name;
    }
}

TEST_F(P25AppHoldTest, TheOwnGroupSelectedOutsideTheModeIsTheOverrideUntilTheSelectionEnds) {
    in_pers([] {
        p25app_set_group_hint(7);
        p25app_data_select(9, 0);  // not an own group: nothing
    });
    EXPECT_EQ(ask(p25app_override), 0);
    in_pers([] { p25app_data_select(7, 0); });
    EXPECT_EQ(ask(p25app_override), 7);
    EXPECT_EQ(ask(p25app_override_set), 1u);
    EXPECT_EQ(p25app_data_group_class(7), 11u);
    in_pers([] { p25app_data_finish_selection(); });
    EXPECT_EQ(ask(p25app_override), 0);
    EXPECT_EQ(ask(p25app_data_requested_set), 0u);
}

}  // namespace
