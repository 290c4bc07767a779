// tests/ui/screens/scr_position_imperial_boot_test.cpp: the position display of a radio whose
// configuration asks for imperial units, list wrap, and a page list longer than the display
// holds, in virtual time:
// - the page list stops at 14 pages with an event, the identity page first for a head request;
// - with list wrap, paging past the last page comes back to the first;
// - altitude, speed and distance in feet, miles per hour and miles, against GNU units
//   (-12.4 m gives -41 ft, 12.3 kn gives 014 mph, 1609 m gives 1.00 mi).
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "hooks/evlog.h"
#include "platform/byteorder.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/screens/position_oracle.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_panel.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 LINE = POS_MIRROR_BYTES;

struct Shared {
    u32 settled;
    u32 request_pages;
    u32 request_kinds[POS_PAGES_MAX];
    u8 cut_recorded;
    u32 wrapped_page;
    u32 prev_wrapped_page;
    char course2[LINE], course3[LINE], altitude[LINE];
    char distance[3][2][LINE];
    u8 distance_ok[3];
    char distance_page2[LINE], distance_page3[LINE];
    char age[3][LINE];
    char time_unknown2[LINE], time_unknown3[LINE];
    char identity2[LINE], identity3[LINE];
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }
u32 active() { return in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); }); }
void open_screen(u32 id) {
    in_task(TASK_UIMMI_ENGINE, [id] { scr_open_local(scr_active_window(), id, 0); });
    delay_ms(300);
}
void back_home() {
    for (u32 i = 0; i < 6 && active() != SCR_SCREEN_HOME && active() != 0; ++i) {
        in_task(TASK_UIMMI_ENGINE, [] { scr_window_destroy(scr_active_window()); });
        delay_ms(200);
    }
}
void copy_line(char *dst, const char *src) { std::snprintf(dst, LINE, "%s", src); }

// Turns the display forward until the page of kind shows (at most a round).
void show_kind(u32 kind) {
    for (u32 i = 0; i < POS_PAGES_MAX && scr_pos_current_kind() != kind; ++i) {
        scr_pos_next_page(scr_active_window());
    }
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;

    // A head request's display: the identity page and every configured page that may show.
    open_screen(270);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        const ScrPosState &st = scr_pos_state();
        sh.request_pages = st.page_count;
        for (u32 i = 0; i < POS_PAGES_MAX; ++i) {
            sh.request_kinds[i] = st.pages[i];
        }
        sh.cut_recorded = evlog_test_seen(SCR_POS_EVLOG_PAGES_CUT) ? 1 : 0;

        // A position with a distance, then paging round the end.
        UiMessageBuf<uimsg_1cfb::BYTES> m(uimsg_1cfb::ID);
        m.put32(uimsg_1cfb::SUB, 1);
        m.put32(uimsg_1cfb::UNIT, 77);
        const u32 b = uimsg_1cfb::BLOCK;
        m.put32(b + pos_block::STATUS, 1);
        m.put32(b + pos_block::LAT_CODE, 7);  // no usable latitude: shown without the grid
        m.put16(b + pos_block::SPEED, 12);
        m.put16(b + pos_block::SPEED + 2, 3);
        m.put16(b + pos_block::COURSE, 300);
        m.put16(b + pos_block::ALTITUDE, static_cast<u16>(-12));
        m.put16(b + pos_block::ALTITUDE + 2, 4);
        m.put8(b + pos_block::COURSE_VALID, 1);
        m.put8(b + pos_block::ALTITUDE_VALID, 1);
        m.put8(b + pos_block::DISTANCE_VALID, 1);
        m.put32(b + pos_block::DISTANCE, 1609);
        m.put16(b + pos_block::BEARING, 270);
        scr_forward_to_active(m.msg());
        for (u32 i = 0; i + 1 < st.page_count; ++i) {
            scr_pos_next_page(scr_active_window());
        }
        scr_pos_next_page(scr_active_window());
        sh.wrapped_page = st.page;
        scr_pos_prev_page(scr_active_window());
        sh.prev_wrapped_page = st.page;
        show_kind(POS_PAGE_COURSE);
    });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        copy_line(shared().course2, scr_pos_state().mirror_line2);
        copy_line(shared().course3, scr_pos_state().mirror_line3);
        show_kind(POS_PAGE_ALTITUDE);
    });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        copy_line(shared().altitude, scr_pos_state().mirror_line2);
        show_kind(POS_PAGE_DISTANCE);
    });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        copy_line(sh.distance_page2, scr_pos_state().mirror_line2);
        copy_line(sh.distance_page3, scr_pos_state().mirror_line3);
        const u32 metres[3] = {19, 1609, 100000};
        for (u32 i = 0; i < 3; ++i) {
            sh.distance_ok[i] =
                scr_pos_format_distance(1, metres[i], LINE, sh.distance[i][0], sh.distance[i][1]);
        }
    });
    // The unit and age page: hours, minutes and seconds, fewer parts for old positions.
    const u32 ages[3] = {3725, 360000, 3600000};
    for (u32 i = 0; i < 3; ++i) {
        in_task(TASK_UIMMI_ENGINE, [i, ages] {
            scr_pos_state().record.age_s = ages[i];
            show_kind(POS_PAGE_UNIT_AGE);
            scr_pos_next_page(scr_active_window());
            show_kind(POS_PAGE_UNIT_AGE);
        });
        delay_ms(300);
        in_task(TASK_UIMMI_ENGINE, [i] { copy_line(shared().age[i], scr_pos_state().mirror_line3); });
    }
    // The time page of a position whose status is undetermined: no time, no date row.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_pos_state().record.status = 3;
        show_kind(POS_PAGE_TIME);
    });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        copy_line(shared().time_unknown2, scr_pos_state().mirror_line2);
        copy_line(shared().time_unknown3, scr_pos_state().mirror_line3);
        show_kind(POS_PAGE_IDENTITY);
    });
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        copy_line(shared().identity2, scr_pos_state().mirror_line2);
        copy_line(shared().identity3, scr_pos_state().mirror_line3);
    });
    back_home();
    return 0;
}

class PositionImperialBoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string cfg = codeplug::default_text();
        // Imperial units and list wrap in the UI settings.
        const std::string settings = "    0 = 0\n    4 = 50\n";
        const std::size_t at = cfg.find(settings);
        ASSERT_NE(at, std::string::npos);
        cfg.replace(at, settings.size(), "    0 = 1\n    4 = 50\n    16 = 1\n");
        // Two more pages after the thirteen listed.
        const std::string last = "  instance 12\n    0 = 12\n";
        const std::size_t pages = cfg.find(last, cfg.find("record 70 "));
        ASSERT_NE(pages, std::string::npos);
        cfg.insert(pages + last.size(), "  instance 13\n    0 = 2\n  instance 14\n    0 = 3\n");
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
        std::memset(&shared(), 0, sizeof(Shared));
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared().settled, 1u);
    }
};

TEST_F(PositionImperialBoot, PageListStopsAtFourteenWithAnEvent) {
    const Shared &s = shared();
    EXPECT_EQ(s.request_pages, 14u);
    EXPECT_EQ(s.request_kinds[0], u32{POS_PAGE_IDENTITY});
    // The thirteen configured values but the alias-zone time (no alias), then the first extra.
    EXPECT_EQ(s.request_kinds[1], u32{POS_PAGE_DMS});
    EXPECT_EQ(s.request_kinds[13], u32{POS_PAGE_DMS});
    EXPECT_EQ(s.cut_recorded, 1u);
}

TEST_F(PositionImperialBoot, ListWrapTurnsRoundTheEnds) {
    EXPECT_EQ(shared().wrapped_page, 0u);
    EXPECT_EQ(shared().prev_wrapped_page, 13u);
}

TEST_F(PositionImperialBoot, ImperialUnitsAgainstUnits) {
    const Shared &s = shared();
    const double mph = units_convert("12.3 knot", "mile/hour");
    char speed[24];
    std::snprintf(speed, sizeof speed, "Speed%03d mph", static_cast<int>(std::lround(mph)));
    EXPECT_STREQ(s.course3, speed);
    EXPECT_STREQ(s.course3, "Speed014 mph");
    EXPECT_STREQ(s.course2, "Course300\u00B0");
    const double ft = units_convert("-12.4 m", "ft");
    EXPECT_EQ(std::string(s.altitude), "Alt" + std::to_string(std::lround(ft)) + " ft");
    EXPECT_STREQ(s.altitude, "Alt-41 ft");

    const double mi = units_convert("1609 m", "mile");
    char miles[16];
    std::snprintf(miles, sizeof miles, "%.2f", mi);
    EXPECT_EQ(s.distance_ok[1], 1u);
    EXPECT_STREQ(s.distance[1][0], miles);
    EXPECT_STREQ(s.distance[1][0], "1.00");
    EXPECT_STREQ(s.distance[1][1], "mi");
    EXPECT_STREQ(s.distance[0][0], "< 0.01");
    std::snprintf(miles, sizeof miles, "%.2f", units_convert("100000 m", "mile"));
    EXPECT_STREQ(s.distance[2][0], miles);
    EXPECT_STREQ(s.distance_page2, "Dist1.00mi");
    EXPECT_STREQ(s.distance_page3, "Brg270\u00B0");
}

}  // namespace

namespace {

TEST_F(PositionImperialBoot, UnitAgeIdentityAndUnknownTimePages) {
    const Shared &s = shared();
    EXPECT_STREQ(s.age[0], "Age1h02m05s");
    EXPECT_STREQ(s.age[1], "Age100h00m");
    EXPECT_STREQ(s.age[2], "Age1000h");
    EXPECT_STREQ(s.time_unknown2, "TimeNo information");
    EXPECT_STREQ(s.time_unknown3, "");
    // No alias: one row, the unit's number centred.
    EXPECT_STREQ(s.identity2, "77");
    EXPECT_STREQ(s.identity3, "");
}

}  // namespace
