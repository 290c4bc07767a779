// tests/ui/engine/uisvc_clock_test.cpp: the UI clock service against the radio's messages: a
// report moved by the head's zone offset, the change notice only on a shown change, the invalid
// clock signalled once, the periodic reports asked once, the set requests moved back by each
// head's offset (fixed bytes of 0x1D04), and a zone report re-applying the last report.
#include "ui/engine/uisvc_clock.h"

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_head_mirror.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_clock_bt.h"

namespace {

constexpr u8 kNode = 7;
constexpr u8 kSecondNode = 8;

class UisvcClockTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        uisvc_clock_reset_for_tests();
        ui_head_attach(board_platform_slot(kNode), 0, 1);
        run();
        uisvc_clock_set_hour_format(UI_HOUR_FORMAT_24);
        pers_.clear();
        engine_.clear();
    }
    template <u32 N>
    static void mirror(UiMessageBuf<N> &m, u8 node) {
        m.address(board_local_platform(), 0, node, 0);
        ui_head_mirror(reinterpret_cast<const UiMessage *>(m.b));
    }
    static void clock_present(u8 node, u8 present) {
        UiMessageBuf<uimsg_1d07::BYTES> m(uimsg_1d07::ID);
        m.put8(uimsg_1d07::PRESENT, present);
        mirror(m, node);
    }
    // A zone report: count entries, one chosen (valid) with offset minutes.
    static void zone(u8 node, u8 count, u8 valid, s16 offset) {
        UiMessageBuf<uimsg_1d47::BYTES> m(uimsg_1d47::ID);
        m.put8(uimsg_1d47::COUNT, count);
        m.put8(uimsg_1d47::VALID, valid);
        m.put8(uimsg_1d47::NAME_LENGTH, 3);
        m.put_bytes(uimsg_1d47::NAME, "Day", 3);
        m.put16(uimsg_1d47::OFFSET, static_cast<u16>(offset));
        mirror(m, node);
    }
    static void report(u8 h, u8 mi, u8 s, u8 day, u8 month, u16 year, u32 weekday, u8 valid = 1,
                       u32 source = 1) {
        UiMessageBuf<uimsg_1d03::BYTES> m(uimsg_1d03::ID);
        m.put8(uimsg_1d03::TIME, h);
        m.put8(uimsg_1d03::TIME + 1, mi);
        m.put8(uimsg_1d03::TIME + 2, s);
        m.put8(uimsg_1d03::DATE, day);
        m.put8(uimsg_1d03::DATE + 1, month);
        m.put16(uimsg_1d03::DATE + 2, year);
        m.put32(uimsg_1d03::DATE + 4, weekday);
        m.put32(uimsg_1d03::SOURCE, source);
        m.put8(uimsg_1d03::VALID, valid);
        uimsg_clock_report(m.msg());
        run();
    }
    static size_t notices(u16 id) { return sent(engine_, id).size(); }
    static std::string shown() {
        const UiDisplayTime t = uisvc_clock_display_time();
        const UiDate d = uisvc_clock_date();
        char b[48];
        std::snprintf(b, sizeof b, "%02u:%02u:%02u %u/%u/%u %u", t.hour, t.minute, t.second, d.day,
                      d.month, d.year, d.weekday);
        return b;
    }
};

TEST_F(UisvcClockTest, BeforeAnyReportTheClockShowsNoonOfTheFirstOf2023AndIsNotValid) {
    EXPECT_EQ(shown(), "12:00:00 1/1/2023 0");
    EXPECT_EQ(uisvc_clock_is_valid(), 0);
    uisvc_clock_set_hour_format(UI_HOUR_FORMAT_12);
    const UiDisplayTime t = uisvc_clock_display_time();
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.afternoon, 1u);
}

TEST_F(UisvcClockTest, AReportMovedByTheZoneShowsLocalTimeAndPostsTheChangeOnlyOnAChange) {
    clock_present(kNode, 1);
    zone(kNode, 2, 1, 60);
    report(23, 30, 0, 31, 12, 23, 0);
    EXPECT_EQ(shown(), "00:30:00 1/1/2024 1");
    EXPECT_EQ(uisvc_clock_is_valid(), 1);
    EXPECT_EQ(uisvc_clock_source(), 1u);
    EXPECT_EQ(notices(UISVC_CLOCK_MSG_CHANGED), 1u);
    EXPECT_EQ(notices(UISVC_CLOCK_MSG_UNUSABLE), 0u);
    // The first valid report asks for a report every second, once.
    const auto requests = sent(pers_, uimsg_1d02::ID);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(be32(requests[0], uimsg_1d02::MODE), 1u);
    EXPECT_EQ(be16(requests[0], uimsg_1d02::PERIOD), 1u);
    report(23, 30, 0, 31, 12, 23, 0);  // the same again
    report(23, 30, 0, 31, 12, 23, 5);  // only the weekday differs
    EXPECT_EQ(notices(UISVC_CLOCK_MSG_CHANGED), 1u);
    EXPECT_EQ(sent(pers_, uimsg_1d02::ID).size(), 1u);
    // A new zone re-applies the last report at once; the year stays the report's.
    zone(kNode, 2, 1, -120);
    uimsg_clock_zone(nullptr);
    EXPECT_EQ(shown(), "21:30:00 31/12/2023 5");
}

TEST_F(UisvcClockTest, AnInvalidClockIsSignalledOnceAndAValidOneWithoutAChosenZoneToo) {
    clock_present(kNode, 1);
    zone(kNode, 2, 0, 0);  // the radio has zones, none chosen
    report(0, 0, 0, 0, 0, 0, 0, 0);
    report(0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(notices(UISVC_CLOCK_MSG_UNUSABLE), 1u);
    EXPECT_EQ(shown(), "12:00:00 1/1/2023 0");
    report(8, 0, 0, 3, 3, 24, 0);
    EXPECT_EQ(notices(UISVC_CLOCK_MSG_UNUSABLE), 2u);
    EXPECT_EQ(uisvc_clock_is_valid(), 1);  // valid is set after the invalidation
    report(8, 0, 1, 3, 3, 24, 0);
    EXPECT_EQ(notices(UISVC_CLOCK_MSG_UNUSABLE), 2u);
}

TEST_F(UisvcClockTest, WithoutAClockOnTheHeadNothingIsAskedButTheCapabilityAsksForOneReport) {
    clock_present(kNode, 0);
    uimsg_clock_capability(nullptr);
    report(8, 0, 0, 3, 3, 24, 0);
    run();
    EXPECT_TRUE(sent(pers_, uimsg_1d02::ID).empty());
    clock_present(kNode, 1);
    uimsg_clock_capability(nullptr);
    run();
    const auto requests = sent(pers_, uimsg_1d02::ID);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(be32(requests[0], uimsg_1d02::MODE), 0u);
}

// 0x1D04's bytes: kind, time, date with the year modulo 100.
std::string set_bytes(const std::vector<u8> &m) {
    char b[64];
    std::snprintf(b, sizeof b, "%u %02u:%02u:%02u %u/%u/%u %u", be32_get(m.data() + 12), m[16],
                  m[17], m[18], m[20], m[21], be16_get(m.data() + 22), be32_get(m.data() + 24));
    return b;
}

TEST_F(UisvcClockTest, ASetIsSentToEveryHeadMovedBackByItsOwnZone) {
    ui_head_attach(board_platform_slot(kSecondNode), 0, 1);
    run();
    ASSERT_EQ(ui_head_count_get(), 2);
    zone(kNode, 2, 1, 60);
    zone(kSecondNode, 2, 1, 120);
    uisvc_clock_send_set(2, {10, 0, 0}, {14, 6, 2024, 5});
    run();
    const auto sets = sent(pers_, uimsg_1d04::ID);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].size(), uimsg_1d04::BYTES);
    EXPECT_EQ(set_bytes(sets[0]), "2 09:00:00 14/6/24 5");
    EXPECT_EQ(set_bytes(sets[1]), "2 08:00:00 14/6/24 5");
}

TEST_F(UisvcClockTest, ATimeOnlySetKeepsTheShownDateAndADateOnlySetTheShownTime) {
    zone(kNode, 2, 1, 120);
    clock_present(kNode, 1);
    report(9, 40, 0, 2, 2, 24, 5);  // shown 11:40:00 on 2 February 2024
    pers_.clear();
    uisvc_clock_send_set(0, {9, 15, 0}, {1, 1, 2030, 2});
    uisvc_clock_send_set(1, {3, 3, 3}, {20, 7, 2025, 0});
    run();
    const auto sets = sent(pers_, uimsg_1d04::ID);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(set_bytes(sets[0]), "0 07:15:00 2/2/24 5");
    EXPECT_EQ(set_bytes(sets[1]), "1 09:40:00 20/7/25 0");
}

TEST_F(UisvcClockTest, ASuccessfulSetRestartsThePeriodicReportsAndAFailedOneDoesNot) {
    clock_present(kNode, 1);
    UiMessageBuf<uimsg_1d05::BYTES> failed(uimsg_1d05::ID);
    uimsg_clock_set_result(failed.msg());
    run();
    EXPECT_TRUE(sent(pers_, uimsg_1d02::ID).empty());
    UiMessageBuf<uimsg_1d05::BYTES> done(uimsg_1d05::ID);
    done.put8(uimsg_1d05::RESULT, 1);
    uimsg_clock_set_result(done.msg());
    run();
    EXPECT_EQ(sent(pers_, uimsg_1d02::ID).size(), 1u);
}

}  // namespace
