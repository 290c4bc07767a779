// tests/ui/screens/home_lines_test.cpp: the home screen's display lines: splitting a text into
// entries, cutting long pieces, the full line, texts added once, and the rotation: its timer runs
// only while a line has two entries, turns every three seconds, and an entry with an interval
// shows at most once per interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/screens/home/home_lines.h"

namespace {

class HomeLinesTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        home_lines_reset();
    }
    void TearDown() override {
        home_lines_reset();
        UiEngineTest::TearDown();
    }
    // A composition's end without a screen: counts, rotation and the timer.
    static void commit() { home_lines_commit(nullptr, nullptr, &home_line_upper, &home_line_lower, 0, 1); }
    static std::string current(const HomeLine &l) { return l.entries[l.current].text; }
    // Runs the engine task's deferred calls of the rotation for ms of virtual time.
    void pass_ms(u64 ms) {
        advance_ms(ms);
        run();
    }
};

TEST_F(HomeLinesTest, TextsSplitAtLineFeedsAndLongPiecesAreCut) {
    EXPECT_EQ(line_set_texts("Zone 1\nChannel 7", &home_line_lower, 0), 0u);
    EXPECT_STREQ(home_line_lower.entries[0].text, "Zone 1");
    EXPECT_STREQ(home_line_lower.entries[1].text, "Channel 7");
    for (u32 i = 2; i < HOME_LINE_ENTRIES; ++i) EXPECT_STREQ(home_line_lower.entries[i].text, "");

    // A new text without append starts at entry 0 and empties the rest.
    line_set_texts("One", &home_line_lower, 0);
    EXPECT_STREQ(home_line_lower.entries[1].text, "");

    const struct {
        u32 length;
        std::string shown;
    } cases[] = {
        {72, std::string(72, 'a')},
        {73, std::string(71, 'a') + ".."},
        {80, std::string(71, 'a') + ".."},
    };
    for (const auto &c : cases) {
        line_set_texts(std::string(c.length, 'a').c_str(), &home_line_upper, 0);
        EXPECT_EQ(std::string(home_line_upper.entries[0].text), c.shown) << c.length;
    }
}

TEST_F(HomeLinesTest, AppendingToAFullLineChangesNothing) {
    line_set_texts("a\nb\nc\nd\ne\nf\ng", &home_line_lower, 0);
    EXPECT_STREQ(home_line_lower.entries[5].text, "f");  // six entries at most
    EXPECT_EQ(line_set_texts("x", &home_line_lower, 1), HOME_LINE_ENTRIES);
    EXPECT_STREQ(home_line_lower.entries[5].text, "f");
    line_clear(&home_line_lower);
    line_set_texts("a", &home_line_lower, 0);
    EXPECT_EQ(line_set_texts("b", &home_line_lower, 1), 1u);
}

TEST_F(HomeLinesTest, ATextIdIsAddedOnceWithItsIntervalAndReminder) {
    line_add_text_id_if(1);
    line_add_text_id_if(1);
    line_add_text_id_if(2);  // bit 0 clear
    u32 filled = 0;
    for (const HomeLineEntry &e : home_line_lower.entries) filled += e.text[0] != '\0' ? 1 : 0;
    EXPECT_EQ(filled, 1u);
    EXPECT_EQ(home_line_lower.entries[0].interval, 10);
    EXPECT_EQ(home_line_lower.entries[0].reminder, 102u);
}

TEST_F(HomeLinesTest, TwoEntriesRotateEveryThreeSecondsAndOneStopsTheTimer) {
    line_set_texts("Upper", &home_line_upper, 0);
    line_set_texts("Lower", &home_line_lower, 0);
    commit();
    EXPECT_EQ(rotation_running(), 0u);
    EXPECT_EQ(current(home_line_lower), "Lower");

    line_set_texts("Second", &home_line_lower, 1);
    commit();
    ASSERT_EQ(rotation_running(), 1u);
    EXPECT_EQ(current(home_line_lower), "Lower");
    pass_ms(HOME_ROTATION_MS + 20);
    EXPECT_EQ(current(home_line_lower), "Second");
    pass_ms(HOME_ROTATION_MS);
    EXPECT_EQ(current(home_line_lower), "Lower");
    EXPECT_EQ(current(home_line_upper), "Upper");

    line_clear(&home_line_lower);
    line_set_texts("Only", &home_line_lower, 0);
    commit();
    EXPECT_EQ(rotation_running(), 0u);
    EXPECT_EQ(current(home_line_lower), "Only");
}

TEST_F(HomeLinesTest, AnEntryWithAnIntervalShowsAtMostOncePerInterval) {
    line_set_texts("Always", &home_line_lower, 0);
    line_set_texts("Rarely", &home_line_lower, 1);
    home_line_lower.entries[1].interval = 10;
    commit();
    std::string seen;
    for (u32 turn = 0; turn < 8; ++turn) {  // 24 s of turns
        pass_ms(HOME_ROTATION_MS);
        seen += current(home_line_lower) == "Rarely" ? 'R' : 'A';
    }
    // Shown on the first turn, then not again before ten seconds have passed.
    EXPECT_EQ(seen.find("RR"), std::string::npos) << seen;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 'R'), 2) << seen;
}

TEST_F(HomeLinesTest, MergingMovesTheOtherLinesEntriesBehind) {
    line_set_texts("u1\nu2", &home_line_upper, 0);
    line_set_texts("l1", &home_line_lower, 0);
    line_merge_into_upper();
    EXPECT_STREQ(home_line_upper.entries[2].text, "l1");
    EXPECT_STREQ(home_line_lower.entries[0].text, "");
    line_merge_into_lower();
    EXPECT_STREQ(home_line_lower.entries[0].text, "u1");
    EXPECT_STREQ(home_line_lower.entries[2].text, "l1");
    EXPECT_STREQ(home_line_upper.entries[0].text, "");
}

}  // namespace
