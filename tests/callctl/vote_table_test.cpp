// tests/callctl/vote_table_test.cpp: the vote channel table: ranking by strength with ties in
// list order, the interference window at both bounds, the round robin over usable channels, the
// adaptive detect levels and the status lines as fixed texts on a capturing port (the sample line
// of a periodic pass once per period, on the CP task's timers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callctl/vote_table.h"
#include "ports/port.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

// A port that keeps what is written to it.
struct LinePort {
    PortHandle handle;
    std::string text;
};
std::string &text_of(PortHandle *h) { return reinterpret_cast<LinePort *>(h)->text; }
constexpr PortOps kLineOps = {
    .write = [](PortHandle *h, const void *data, u16 len) -> u16 {
        text_of(h).append(static_cast<const char *>(data), len);
        return len;
    },
};

// A table of n channels (entries 100 + i), none adaptive, detect level 8.
void table_of(u16 n) {
    std::vector<u16> entries(n);
    std::vector<u8> adaptive(n, 0);
    std::vector<u32> levels(n, 8);
    for (u16 i = 0; i < n; ++i) {
        entries[i] = static_cast<u16>(100 + i);
    }
    vote_table_set_for_tests(n, entries.data(), adaptive.data(), levels.data());
}

class VoteTableTest : public testing::Test {
  protected:
    void SetUp() override {
        vote_status_reset_for_tests();
        port_handle_init(&port.handle, 1, &kLineOps);
    }
    void TearDown() override { vote_status_reset_for_tests(); }
    LinePort port{};
};

std::string ranks(u16 n) {
    std::string out;
    for (u16 i = 0; i < n; ++i) {
        out += std::to_string(vote_status(i)->rank);
    }
    return out;
}

}  // namespace

TEST_F(VoteTableTest, RankingOrdersByStrengthWithTiesInListOrder) {
    struct Case {
        const char *name;
        std::vector<s16> rssi;  // VOTE_NO_RSSI: not sampled
        std::string want;
    };
    const Case cases[] = {
        {"three distinct", {-1000, -955, -1050}, "213"},
        {"ties keep list order", {-955, -955, -1000}, "123"},
        {"stronger later channel", {-1050, -1000, -955}, "321"},
        {"no strength is never ranked", {-1000, VOTE_NO_RSSI, -900}, "201"},
        {"weaker after tie", {-900, -900, -950, -900}, "1243"},
    };
    for (const Case &c : cases) {
        const u16 n = static_cast<u16>(c.rssi.size());
        table_of(n);
        for (u16 i = 0; i < n; ++i) {
            if (c.rssi[i] != VOTE_NO_RSSI) {
                vote_record_sample(i, 1, c.rssi[i]);
            }
        }
        vote_rank_channels();
        EXPECT_EQ(ranks(n), c.want) << c.name;
    }
    // An invalid sample takes no part either.
    table_of(2);
    vote_record_sample(0, 0, -500);
    vote_record_sample(1, 1, -1000);
    vote_rank_channels();
    EXPECT_EQ(ranks(2), "01");
    u16 best = 9;
    ASSERT_TRUE(vote_rank_first(&best));
    EXPECT_EQ(best, 1);
    u16 next = 9;
    EXPECT_FALSE(vote_rank_next(best, &next));
}

TEST_F(VoteTableTest, AnInterfererStaysMarkedWithinItsWindowBoundsIncluded) {
    struct Case {
        s16 marked;
        s16 now;
        bool interfering;
    };
    const Case cases[] = {
        {-1000, -960, true},  {-1000, -1040, true}, {-1000, -959, false}, {-1000, -1041, false},
        {-1300, -1250, true}, {-1300, -1350, true}, {-1300, -1249, false}, {-1250, -1200, true},
        {-1249, -1209, true}, {-1249, -1208, false},
    };
    for (const Case &c : cases) {
        table_of(2);
        vote_mark_interferer(0, c.marked);
        vote_record_sample(0, 1, c.now);
        vote_record_sample(1, 1, -1100);
        EXPECT_EQ(vote_is_interfering(0), c.interfering) << c.marked << " " << c.now;
        vote_rank_channels();
        EXPECT_EQ(vote_status(0)->rank == 0, c.interfering) << c.marked << " " << c.now;
    }
    table_of(2);
    vote_mark_interferer(0, -1000);
    vote_clear_interferer(0);
    EXPECT_EQ(vote_status(0)->interference_rssi, VOTE_NO_RSSI);
    EXPECT_FALSE(vote_is_interfering(0));
}

TEST_F(VoteTableTest, ABetterChannelIsOneStrongerOrAnyWhenTheCurrentIsInterfered) {
    table_of(3);
    vote_record_sample(0, 1, -1000);
    vote_record_sample(1, 1, -950);
    vote_record_sample(2, 0, -500);  // not valid: never better
    EXPECT_EQ(vote_better_exists(0, -1000), 1u);
    EXPECT_EQ(vote_better_exists(1, -950), 0u);
    vote_mark_interferer(1, -950);
    EXPECT_EQ(vote_better_exists(1, -950), 1u) << "channel 0 counts when the current interferes";
}

TEST_F(VoteTableTest, TheRoundRobinSkipsExcludedAndVisitedChannelsAndWraps) {
    table_of(4);
    vote_exclude(0);
    u16 i = 99;
    vote_pick_first(&i);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(vote_pick_next(&i), 1u);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(vote_pick_next(&i), 1u);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(vote_pick_next(&i), 0u) << "every usable channel visited: the next usable again";
    EXPECT_EQ(i, 1) << "the round goes on past the excluded channel";
    EXPECT_EQ(vote_pick_next(&i), 0u);
    EXPECT_EQ(i, 2) << "and never stays on one channel";
    vote_clear_visited();
    EXPECT_EQ(vote_pick_next(&i), 1u);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(vote_pick_next(&i), 1u);
    EXPECT_EQ(i, 1) << "wraps past the excluded channel";
    EXPECT_EQ(vote_usable_count(), 3);
    EXPECT_EQ(vote_find_channel(100), VOTE_NONE) << "an excluded channel is not found";
    EXPECT_EQ(vote_find_channel(102), 2);

    // A pass takes its start channel first, then the unsampled ones after the cursor.
    u16 out = 0;
    vote_pass_begin(2, 2, &out);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(vote_pass_next(&i), 1u);
    EXPECT_EQ(i, 2);
    vote_record_sample(2, 1, -1000);
    EXPECT_EQ(vote_pass_next(&i), 1u);
    EXPECT_EQ(i, 3);
    vote_record_sample(3, 1, -1000);
    EXPECT_EQ(vote_pass_next(&i), 1u);
    EXPECT_EQ(i, 1);
    vote_record_sample(1, 1, -1000);
    EXPECT_EQ(vote_pass_next(&i), 0u) << "all sampled";
}

TEST_F(VoteTableTest, AdaptiveDetectLevelsRiseToTwentyAndDecayToEight) {
    const u16 entries[] = {1, 2};
    const u8 adaptive[] = {1, 0};
    const u32 levels[] = {8, 30};
    vote_table_set_for_tests(2, entries, adaptive, levels);
    for (int k = 0; k < 5; ++k) {
        vote_raise_detect_level(0);
        vote_raise_detect_level(1);
    }
    EXPECT_EQ(vote_status(0)->detect_level, 20u);
    EXPECT_EQ(vote_descriptor(0)->detect_level, 20u);
    EXPECT_EQ(vote_status(1)->detect_level, 30u) << "a fixed level never changes";
    for (int k = 0; k < 5; ++k) {
        vote_decay_detect_levels();
    }
    EXPECT_EQ(vote_status(0)->detect_level, 8u);
    EXPECT_EQ(vote_status(1)->detect_level, 30u);
}

TEST_F(VoteTableTest, TheVotingSystemKindFollowsThePreambleLength) {
    struct Case {
        u8 check;
        u32 preamble, dwell, usable, want;
    };
    const Case cases[] = {
        {0, 1000, 0, 3, 1},
        {1, 85 * 2 + 100 + 65, 100, 3, 3},
        {1, 85 * 2 + 100 + 64, 100, 3, 2},
        {1, 50 * 2 + 35, 100, 3, 2},
        {1, 50 * 2 + 34, 100, 3, 1},
        {1, 1000, 0, 0, 1},  // no usable channel: the unsigned arithmetic leaves no preamble
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vote_system_kind(c.check, c.preamble, c.dwell, c.usable), c.want)
            << c.preamble << " " << c.usable;
    }
}

TEST_F(VoteTableTest, TheLineTextsAreFixed) {
    char line[VOTE_LINE_MAX];
    auto text = [&](u32 n) { return std::string(line, n); };
    EXPECT_EQ(text(vote_fmt_sample(line, true, 2, VOTE_Y_VALID, -955, 0, 2, false, 8)),
              "SC:02:V:096:S:N:08\r");
    EXPECT_EQ(text(vote_fmt_sample(line, true, 2, VOTE_Y_VALID, -954, 0, 2, false, 8)),
              "SC:02:V:095:S:N:08\r");
    EXPECT_EQ(text(vote_fmt_sample(line, false, 13, VOTE_Y_INVALID, -1200, 1, 2, true, 20)),
              "VC:13:I:120:A:I:20\r");
    EXPECT_EQ(text(vote_fmt_sample(line, false, 0, VOTE_Y_UNDECIDED, VOTE_NO_RSSI, 0, 1, false, 8)),
              "VC:00:?:200:P:N:08\r");
    EXPECT_EQ(text(vote_fmt_sample(line, true, 123, VOTE_Y_VALID, -800, 0, 0, false, 8)),
              "SC:23:V:080:U:N:08\r");
    EXPECT_EQ(text(vote_fmt_number(line, "CC", 2, 1)), "CC:01\r");
    EXPECT_EQ(text(vote_fmt_number(line, "VT", 4, 12345)), "VT:2345\r");
    EXPECT_EQ(text(vote_fmt_number(line, "RT", 6, 42)), "RT:000042\r");
    EXPECT_EQ(text(vote_fmt_vs(line, 3)), "VS:Full Digital Preamble\r");
    EXPECT_EQ(text(vote_fmt_vs(line, 2)), "VS:Partial Digital Preamble\r");
    EXPECT_EQ(text(vote_fmt_vs(line, 1)), "VS:Non Digital Preamble\r");
    EXPECT_EQ(text(vote_fmt_vs(line, 0)), "VS:Voting System Unknown\r");

    // Ranking and interferers: indexes of 10 and more show their last digit only.
    table_of(13);
    vote_record_sample(12, 1, -900);
    vote_record_sample(0, 1, -1000);
    vote_record_sample(10, 1, -950);
    vote_rank_channels();
    EXPECT_EQ(text(vote_fmt_cr(line)), "CR:200       \r");
    vote_mark_interferer(3, -1000);
    vote_mark_interferer(9, -1000);
    vote_mark_interferer(11, -1000);  // beyond the ten the line shows
    EXPECT_EQ(text(vote_fmt_ic(line)), "IC:   3     9\r");
    table_of(2);
    vote_mark_interferer(1, -1000);
    EXPECT_EQ(text(vote_fmt_ic(line)), "IC: 1        \r");
}

TEST_F(VoteTableTest, LinesAreWrittenOnlyWhileSwitchedOnToTheLastPort) {
    table_of(3);
    vote_record_sample(0, 1, -1000);
    vote_record_sample(1, 1, -950);
    vote_rank_channels();
    EXPECT_EQ(port.text, "") << "every switch is off at start";
    vote_status_configure(VOTE_SEL_CR, 1, 0, &port.handle);
    vote_status_configure(VOTE_SEL_VS, 1, 0, &port.handle);  // writes the VS line at once
    vote_status_configure(VOTE_SEL_CCRT, 1, 0, &port.handle);
    vote_status_configure(VOTE_SEL_SC, 1, 0, &port.handle);
    vote_rank_channels();
    vote_line_cc(1);
    vote_line_vc(1, VOTE_Y_VALID, -950, 0, 2);  // VC is off
    for (u16 i : {0, 1, 2, 0, 1}) {
        vote_line_sc(i, VOTE_Y_VALID, -955, 0, 2);  // period 0: every sample
    }
    EXPECT_EQ(port.text,
              "VS:Voting System Unknown\rCR:10        \rCC:01\r"
              "SC:00:V:096:S:N:08\rSC:01:V:096:S:N:08\rSC:02:V:096:S:N:08\r"
              "SC:00:V:096:S:N:08\rSC:01:V:096:S:N:08\r");
}

class VoteLinesCpTest : public CpTest {};

TEST_F(VoteLinesCpTest, APeriodicSampleLineWritesOnePassPerPeriod) {
    static LinePort port{};
    port_handle_init(&port.handle, 1, &kLineOps);
    port.text.clear();
    in_cp([] {
        vote_status_reset_for_tests();
        table_of(2);
        vote_status_configure(VOTE_SEL_SC, 1, 5, &port.handle);
    });
    auto pass = [] {
        for (u16 i : {0, 1}) {
            vote_line_sc(i, VOTE_Y_VALID, -955, 0, 2);
        }
    };
    in_cp([&] {
        pass();
        pass();  // its channel 0 closes the first pass and nothing more is written
        pass();
    });
    EXPECT_EQ(port.text, "SC:00:V:096:S:N:08\rSC:01:V:096:S:N:08\r");
    EXPECT_FALSE(vote_line_on(VOTE_SEL_SC));
    kernel_advance_ms(5000);  // the period timer turns the lines on again
    in_cp([&] { pass(); });
    EXPECT_EQ(port.text, "SC:00:V:096:S:N:08\rSC:01:V:096:S:N:08\r"
                         "SC:00:V:096:S:N:08\rSC:01:V:096:S:N:08\r");
    in_cp([] { vote_status_reset_for_tests(); });
}

TEST_F(VoteLinesCpTest, TheConfigurationMessageNamesItsPortByNumber) {
    in_cp([] { vote_status_reset_for_tests(); });
    auto body = [](u32 selector, u8 on, u32 period, u32 port) {
        std::vector<u8> b(16, 0);
        std::memcpy(b.data(), &selector, 4);
        b[4] = on;
        std::memcpy(b.data() + 8, &period, 4);
        std::memcpy(b.data() + 12, &port, 4);
        return b;
    };
    evlog_test_clear();
    send(VOTE_MSG_STATUS_CONFIG, body(VOTE_SEL_VS, 1, 0, 16));
    EXPECT_TRUE(evlog_test_seen(VOTE_EVLOG_CONFIG)) << "no port 16";
    EXPECT_FALSE(vote_line_on(VOTE_SEL_VS));
    evlog_test_clear();
    send(VOTE_MSG_STATUS_CONFIG, {7, 0, 0, 0, 1});
    EXPECT_TRUE(evlog_test_seen(VOTE_EVLOG_CONFIG)) << "short";
    send(VOTE_MSG_STATUS_CONFIG, body(VOTE_SEL_VS, 1, 0x10005, 2));
    EXPECT_TRUE(vote_line_on(VOTE_SEL_VS));
    send(VOTE_MSG_STATUS_CONFIG, body(VOTE_SEL_VS, 0, 0, 2));
    EXPECT_FALSE(vote_line_on(VOTE_SEL_VS));
    in_cp([] { vote_status_reset_for_tests(); });
}
