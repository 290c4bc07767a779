// The P25 application's data access client slots over the data request queue (databases
// closed), its hook list, the start-up resets and the dial record.
#include <string>
#include <vector>

#include "services/ids_names.h"
#include "services/p25app.h"
#include "tests/services/p25app_fixture.h"

namespace {

std::vector<std::string> &g_seen = access_calls();

template <int N>
const DataAccessClientOps *client() {
    return recording_access_client<'c', N>();
}

class P25AppTest : public DreqTest {
  protected:
    void SetUp() override {
        DreqTest::SetUp();
        g_seen.clear();
        in_pers([] {
            p25app_reset_for_tests();
            p25app_hooks_create();
        });
    }
    void TearDown() override {
        in_pers([] { p25app_reset_for_tests(); });
        DreqTest::TearDown();
    }
    static u32 state() {
        u32 s = 0;
        in_pers([&] { s = dacc_access_state(); });
        return s;
    }
};

TEST_F(P25AppTest, TheLatestClientIsServedAndTheFirstReturnsWhenItLeaves) {
    in_pers([] {
        dacc_register(client<1>());
        dacc_register(client<1>());  // again: recorded
        dacc_register(client<2>());
        dacc_set_busy(true);
        dacc_request(true, 4);  // busy: told at once
        dacc_unregister(client<2>());
        dacc_release();  // idle: released at once, to the primary
    });
    EXPECT_TRUE(evlog_test_seen(DACC_EVLOG_PRIMARY_AGAIN));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"c2 result 1 0", "c1 released"}));
    EXPECT_EQ(state(), 0u);
}

TEST_F(P25AppTest, AccessWithoutAChannelFollowsTheQueueAnswer) {
    // An empty queue refuses the access at once: back to idle with (0, 0).
    in_pers([] {
        dacc_register(client<1>());
        dacc_request(false, 0);
    });
    EXPECT_EQ(g_seen, (std::vector<std::string>{"c1 result 0 0"}));
    EXPECT_EQ(state(), 0u);
}

TEST_F(P25AppTest, AChannelRequestStartsThroughTheQueueAndItsReleaseEndsIt) {
    in_pers([] {
        dreq_submit(base_record(), nullptr);  // the home channel the radio returns to
        dacc_register(client<1>());
        dacc_request(true, DREQ_NO_TARGET);
    });
    kernel_advance_ms(100);
    run();
    ASSERT_EQ(g_seen, (std::vector<std::string>{"c1 result 1 0"}));
    EXPECT_EQ(state(), 2u);
    u32 token = 0;
    in_pers([&] { token = dacc_token(); });
    EXPECT_NE(token, DACC_TOKEN_NONE);
    in_pers([] { dacc_request(true, DREQ_NO_TARGET); });  // started: told busy at once
    in_pers([] { dacc_release(); });
    kernel_advance_ms(100);
    run();
    EXPECT_EQ(g_seen.back(), "c1 released");
    EXPECT_EQ(state(), 0u);
    in_pers([&] { token = dacc_token(); });
    EXPECT_EQ(token, DACC_TOKEN_NONE);
}

TEST_F(P25AppTest, AChannelPairWithAZeroTellsCallControl) {
    in_pers([] {
        dacc_notify_channel_pair(3, 4);
        dacc_notify_channel_pair(0, 4);
    });
    const auto sent = sent_to_cp(DACC_MSG_CHANNEL_PAIR);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][8], 0u);
}

std::vector<std::string> g_hooks;

TEST_F(P25AppTest, HooksFireInOrderOfRegistrationForTheirPoint) {
    g_hooks.clear();
    static P25AppHookFn a = [] { g_hooks.push_back("a"); };
    static P25AppHookFn b = [] { g_hooks.push_back("b"); };
    static P25AppHookFn c = [] { g_hooks.push_back("c"); };
    p25app_add_hook(2, b);
    p25app_add_hook(3, c);
    p25app_add_hook(2, a);
    p25app_add_hook(0, a);
    run();
    in_pers([] { p25app_on_cp_notice(0x0C4F); });  // point 2
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"b", "a"}));
    g_hooks.clear();
    in_pers([] { p25app_remove_hook(a); });
    in_pers([] { p25app_on_cp_notice(0x0C4F); p25app_on_cp_notice(0x0C50); });
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"b", "c"}));
    g_hooks.clear();
    // The ID history view shown and hidden fire points 0 and 1.
    p25app_add_hook(0, a);
    p25app_add_hook(1, c);
    run();
    ids_set_history_shown(1);
    run();
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"a"}));
    ids_set_history_shown(0);
    run();
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"a", "c"}));
    u8 shown = 1;
    in_pers([&] { shown = ids_history_shown(); });
    EXPECT_EQ(shown, 0u);
}

TEST_F(P25AppTest, StartUpResetsTheListAndTheHistory) {
    in_pers([] {
        ids_history_add(2, {1001, 0x1A5, 0xBEE00}, 0);
        p25app_startup_reset();
    });
    u32 index = 7;
    const P25AppListEntry *list = nullptr;
    u16 count = 1;
    in_pers([&] {
        list = p25app_list_entries(&index);
        count = ids_history_count();
    });
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(count, 0u);
    for (u32 i = 0; i < P25APP_LIST_ENTRIES; ++i) {
        EXPECT_EQ(list[i].id, 0xFFFFFFFFu);
        EXPECT_EQ(list[i].value, 0u);
    }
}

TEST(P25AppDial, DigitsBecomeCodesPaddedTo34) {
    const P25AppDialRecord r = p25app_dial_record("12*#Pp9x");
    EXPECT_EQ(r.length, 8u);
    const u8 expect[] = {1, 2, 10, 11, 14, 14, 9, 255, 255};
    for (u32 i = 0; i < sizeof expect; ++i) {
        EXPECT_EQ(r.codes[i], expect[i]) << i;
    }
    EXPECT_EQ(r.codes[33], 255u);
    const std::string long_text(40, '5');
    EXPECT_EQ(p25app_dial_record(std::string(34, '5').c_str()).length, P25APP_DIAL_DIGITS);
    EXPECT_EQ(p25app_dial_record(long_text.c_str()).length, P25APP_DIAL_DIGITS + 1);  // refused
}

}  // namespace
