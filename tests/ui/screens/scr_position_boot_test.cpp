// tests/ui/screens/scr_position_boot_test.cpp: the position display of a radio booted with the
// default configuration (metric units, grid pages on, every page listed), in virtual time:
// - 0x1C75 injected while dialog 74 shows: dialog 75 takes its place, the position goes through
//   the grid conversion (0x802F) and each page paints (a PNG per page for a reviewer); the
//   coordinate pages in DMS (5083 ten-thousandths give 30.4"), DM and DD, and the grid pages agree
//   with GeoConvert (UTM at 1 m, MGRS at 100 m);
// - the course and altitude pages against GNU units (12.3 kn gives 023 km/h, -12.4 m gives -12 m);
// - paging stops at the ends without list wrap, with the refusal beep, and the soft-key tests;
// - the distance and bearing formats' edge cases (table), and the coordinate formats;
// - the unit record's block: age 61 s marks it stale, 60 s keeps it valid;
// - a head request without a usable position keeps page 0; the title cycle steps once a second
//   through the page title and the unit's lines.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "platform/hw/lcd_model.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/ui/screens/position_oracle.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_panel.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_position.h"
#include "ui/screens/scr_shared.h"
#include "ui/screens/scr_window.h"

namespace {

constexpr u32 LINE = POS_MIRROR_BYTES;
constexpr u32 PAGES = POS_PAGES_MAX;

struct PageSeen {
    u32 kind;
    char title[LINE], line2[LINE], line3[LINE];
    u32 png;
};

struct Shared {
    u32 settled;
    u32 test_pid;
    u32 view_requests;
    u32 screen_74, screen_after_fix;
    u32 pending_after_answer;
    u32 page_count;
    PageSeen pages[PAGES];
    u32 zone, easting, northing;
    char band;
    u32 next_at_end_page, prev_available_at_0, next_available_at_end;
    char dms[24], dm[24], dd[24], dms_zero[24];
    char distance[6][2][LINE];
    u8 distance_ok[6];
    char bearing[3][LINE];
    u8 bearing_ok[3];
    u16 status_61, status_60;
    u8 request_present;
    u32 request_page_after_next, request_page_after_prev;
    u32 request_first_kind;
    u8 steps_seen[6];
    u8 title_steps;
    char unit_title[LINE];
    char page_text[128];
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_shared_at_start = shared_page<Shared>();

}  // namespace

// The radio here has no GPS receiver, which would answer the own-position view's request (0x1C73)
// with "no position" (0x1C74): the request is seen and kept from it, and the test injects the
// reports as the receiver's stream would send them.
extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    if (message->id == 0x1C73) {
        shared().view_requests += uimsg_u8(message, 16) == 1 ? 1 : 0;
        return;
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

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

// The test position: 51 deg 30.5083' N, 0 deg 07.3000' W; 12.3 kn on course 45; -12.4 m.
void own_fix(u8 show) {
    using namespace uimsg_1c75;
    UiMessageBuf<BYTES> m(ID);
    m.put8(SHOW, show);
    m.put32(STATUS, 1);
    const u8 time[6] = {23, 0, 0, 26, 12, 17};
    m.put_bytes(TIME, time, sizeof time);
    m.put16(LAT, 51);
    m.put16(LAT + 2, 30);
    m.put16(LAT + 4, 5083);
    m.put32(LAT_CODE, 1);
    m.put16(LON, 0);
    m.put16(LON + 2, 7);
    m.put16(LON + 4, 3000);
    m.put32(LON_CODE, 4);
    m.put16(SPEED, 12);
    m.put16(SPEED + 2, 3);
    m.put16(COURSE, 45);
    m.put16(ALTITUDE, static_cast<u16>(-12));
    m.put16(ALTITUDE + 2, 4);
    m.put8(COURSE_VALID, 1);
    m.put8(ALTITUDE_VALID, 1);
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
}

void copy_line(char *dst, const char *src) { std::snprintf(dst, LINE, "%s", src); }

void see_page(PageSeen *p, u32 index) {
    in_task(TASK_UIMMI_ENGINE, [p] {
        const ScrPosState &st = scr_pos_state();
        p->kind = scr_pos_current_kind();
        copy_line(p->title, st.mirror_title);
        copy_line(p->line2, st.mirror_line2);
        copy_line(p->line3, st.mirror_line3);
    });
    const std::string png = std::string(RENDER_OUT_DIR) + "/position_" + std::to_string(index) +
                            "." + std::to_string(shared().test_pid) + ".png";
    p->png = lcd_model_write_png(png, 2) ? 1 : 0;
}

u8 block[SCR_POS_BLOCK_BYTES];
void unit_block(u32 age) {
    std::memset(block, 0, sizeof block);
    be32_put(block + pos_block::STATUS, 1);
    be16_put(block + pos_block::LAT, 10);
    be32_put(block + pos_block::LAT_CODE, 1);
    be32_put(block + pos_block::LON_CODE, 3);
    be32_put(block + pos_block::AGE, age);
}

int scenario() {
    Shared &s = shared();
    if (!settle_in_normal_mode()) {
        return 1;
    }
    s.settled = 1;

    // The own position: dialog 74 waits for the first report, which dialog 75 then shows.
    open_screen(74);
    s.screen_74 = active();
    own_fix(1);
    wait_for([] { return active() == 75; }, 2'000);
    s.screen_after_fix = active();
    wait_for([] { return in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_pos_state().pending}; }) == 0; },
             2'000);
    delay_ms(300);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        const ScrPosState &st = scr_pos_state();
        sh.pending_after_answer = st.pending;
        sh.page_count = st.page_count;
        sh.zone = st.record.utm_zone;
        sh.easting = st.record.utm_easting;
        sh.northing = st.record.utm_northing;
        sh.band = st.record.utm_band;
    });
    for (u32 i = 0; i < s.page_count && i < PAGES; ++i) {
        if (i != 0) {
            in_task(TASK_UIMMI_ENGINE, [] { scr_pos_next_page(scr_active_window()); });
            delay_ms(300);
        }
        see_page(&s.pages[i], i);
        if (s.pages[i].kind == POS_PAGE_DMS) {
            in_task(TASK_UIMMI_ENGINE, [] {
                scr_pos_page_text(shared().page_text, sizeof shared().page_text);
            });
        }
    }
    // At the last page without list wrap: no turn, and the soft keys show it.
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        sh.next_available_at_end = scr_pos_next_available();
        scr_pos_next_page(scr_active_window());
        sh.next_at_end_page = scr_pos_state().page;
    });
    back_home();

    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        scr_pos_format_dms(51, 30, 5083, sh.dms, sizeof sh.dms);
        scr_pos_format_dm(51, 30, 5083, sh.dm, sizeof sh.dm);
        scr_pos_format_dd(51, 30, 5083, sh.dd, sizeof sh.dd);
        scr_pos_format_dms(0, 0, 9999, sh.dms_zero, sizeof sh.dms_zero);
        const u32 metres[6] = {19, 20, 1234, 0, 1609, 19};
        const u8 valid[6] = {1, 1, 1, 1, 1, 0};
        for (u32 i = 0; i < 6; ++i) {
            sh.distance_ok[i] = scr_pos_format_distance(valid[i], metres[i], LINE, sh.distance[i][0],
                                                        sh.distance[i][1]);
        }
        const u32 bm[3] = {19, 20, 20};
        const u8 bv[3] = {1, 1, 0};
        for (u32 i = 0; i < 3; ++i) {
            sh.bearing_ok[i] = scr_pos_format_bearing(bv[i], bm[i], 5, LINE, sh.bearing[i]);
        }
        // The unit record's block: older than 60 s is stale.
        scr_pos_reset_unit();
        unit_block(61);
        scr_pos_take_unit(block);
        sh.status_61 = static_cast<u16>(be32_get(block));
        unit_block(60);
        scr_pos_take_unit(block);
        sh.status_60 = static_cast<u16>(be32_get(block));
        scr_pos_clear_pending();
    });

    // A head request whose block holds no usable position (status 3).
    open_screen(270);
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &sh = shared();
        UiMessageBuf<uimsg_1cfb::BYTES> m(uimsg_1cfb::ID);
        m.put32(uimsg_1cfb::SUB, 1);
        m.put32(uimsg_1cfb::UNIT, 4321);
        m.put32(uimsg_1cfb::BLOCK + pos_block::STATUS, 3);
        scr_forward_to_active(m.msg());
        sh.request_present = scr_pos_state().target_present;
        sh.request_first_kind = scr_pos_current_kind();
        scr_pos_next_page(scr_active_window());
        sh.request_page_after_next = scr_pos_state().page;
        scr_pos_prev_page(scr_active_window());
        sh.request_page_after_prev = scr_pos_state().page;
        sh.prev_available_at_0 = scr_pos_prev_available();
    });
    // Now with a position and an alias, the alias display on: the unit's names give the title
    // one extra line.
    in_task(TASK_UIMMI_ENGINE, [] {
        scr_marker_set(1);
        UiMessageBuf<uimsg_1cfb::BYTES> m(uimsg_1cfb::ID);
        m.put32(uimsg_1cfb::SUB, 1);
        m.put32(uimsg_1cfb::UNIT, 4321);
        m.put8(uimsg_1cfb::ALIAS_LENGTH, 5);
        m.put_bytes(uimsg_1cfb::ALIAS, "Alpha", 5);
        m.put32(uimsg_1cfb::BLOCK + pos_block::STATUS, 1);
        m.put32(uimsg_1cfb::BLOCK + pos_block::LAT_CODE, 7);  // no usable latitude: no grid
        scr_forward_to_active(m.msg());
        scr_pos_tick_restart();
        shared().title_steps = scr_pos_state().title_steps;
    });
    delay_ms(500);
    for (u32 i = 0; i < 6; ++i) {
        in_task(TASK_UIMMI_ENGINE, [i] {
            shared().steps_seen[i] = scr_pos_state().title_step;
            if (scr_pos_state().title_step == 2) {
                copy_line(shared().unit_title, scr_pos_state().mirror_title);
            }
        });
        delay_ms(1'000);
    }
    back_home();
    return 0;
}

class PositionBoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
        sim::Board board;
        ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        std::memset(&shared(), 0, sizeof(Shared));
        shared().test_pid = static_cast<u32>(getpid());
        const sim::Boot r = board.boot(scenario);
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        ASSERT_EQ(shared().settled, 1u);
    }
    static void TearDownTestSuite() {
        for (u32 i = 0; i < PAGES; ++i) {
            std::remove((std::string(RENDER_OUT_DIR) + "/position_" + std::to_string(i) + "." +
                         std::to_string(shared().test_pid) + ".png")
                            .c_str());
        }
    }
    static const PageSeen *page(u32 kind) {
        for (u32 i = 0; i < shared().page_count && i < PAGES; ++i) {
            if (shared().pages[i].kind == kind) {
                return &shared().pages[i];
            }
        }
        return nullptr;
    }
};

constexpr double kLat = 51.0 + (30.0 + 5083.0 / 10000.0) / 60.0;
constexpr double kLon = -(7.0 + 3000.0 / 10000.0) / 60.0;

TEST_F(PositionBoot, OwnPositionOpensTheDisplayThroughTheGridConversion) {
    const Shared &s = shared();
    EXPECT_EQ(s.screen_74, 74u);
    EXPECT_GE(s.view_requests, 1u);
    EXPECT_EQ(s.screen_after_fix, 75u);
    EXPECT_EQ(s.pending_after_answer, 0u);
    // Own position: every configured page but unit, distance and alias-zone time.
    EXPECT_EQ(s.page_count, 10u);
    for (u32 i = 0; i < s.page_count; ++i) {
        EXPECT_EQ(s.pages[i].png, 1u) << i;
        // The own title and the valid status, but the grid pages name their grid.
        const u32 k = s.pages[i].kind;
        const char *title = k == POS_PAGE_UTM ? "UTM 30N3D"
                            : k == POS_PAGE_MGRS || k == POS_PAGE_MGRS_LABELLED || k == POS_PAGE_MGRS_FIVE
                                ? "MGRS3D"
                                : "Position3D";
        EXPECT_STREQ(s.pages[i].title, title)
            << i << ": " << s.pages[i].title;
    }
    EXPECT_EQ(s.pages[0].kind, u32{POS_PAGE_DMS});
    EXPECT_EQ(s.next_available_at_end, 0u);
    EXPECT_EQ(s.next_at_end_page, s.page_count - 1);
}

TEST_F(PositionBoot, CoordinatePagesInThreeNotations) {
    const PageSeen *dms = page(POS_PAGE_DMS);
    const PageSeen *dm = page(POS_PAGE_DM);
    const PageSeen *dd = page(POS_PAGE_DD);
    ASSERT_TRUE(dms != nullptr && dm != nullptr && dd != nullptr);
    EXPECT_STREQ(dms->line2, " N 51\u00B030'30.4\"");
    EXPECT_STREQ(dms->line3, " W 00\u00B007'18.0\"");
    EXPECT_STREQ(dm->line2, " N 51\u00B0 30.5083'");
    EXPECT_STREQ(dd->line2, " N 51.508471\u00B0");
    EXPECT_STREQ(dd->line3, " W  0.121666\u00B0");
    EXPECT_STREQ(shared().page_text, "N  51\u00B030'30.4\"\rW  00\u00B007'18.0\"");
    // The formats on their own: seconds and tenths are truncated.
    EXPECT_STREQ(shared().dms, " 51\u00B030'30.4\"");
    EXPECT_STREQ(shared().dm, " 51\u00B0 30.5083'");
    EXPECT_STREQ(shared().dd, " 51.508471\u00B0");
    EXPECT_STREQ(shared().dms_zero, " 00\u00B000'59.9\"");
}

TEST_F(PositionBoot, GridPagesAgreeWithGeoConvert) {
    const Shared &s = shared();
    const UtmOracle utm = geoconvert_utm(kLat, kLon);
    ASSERT_TRUE(utm.ok);
    EXPECT_EQ(s.zone, utm.zone);
    EXPECT_EQ(s.band, 'U');
    EXPECT_LE(std::abs(static_cast<double>(s.easting) - utm.easting), 1.0) << s.easting;
    EXPECT_LE(std::abs(static_cast<double>(s.northing) - utm.northing), 1.0) << s.northing;
    const PageSeen *u = page(POS_PAGE_UTM);
    ASSERT_NE(u, nullptr);
    char e[16], n[16];
    std::snprintf(e, sizeof e, "%u", s.easting);
    std::snprintf(n, sizeof n, "%u", s.northing);
    EXPECT_STREQ(u->title, "UTM 30N3D");
    EXPECT_NE(std::string(u->line2).find(e), std::string::npos) << u->line2;
    EXPECT_NE(std::string(u->line3).find(n), std::string::npos) << u->line3;

    // MGRS at 100 m: "30UXC" and six digits.
    const std::string mgrs = geoconvert_mgrs100(kLat, kLon);
    ASSERT_EQ(mgrs.size(), 11u) << mgrs;
    const PageSeen *m = page(POS_PAGE_MGRS);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->line2), "Zone" + mgrs.substr(0, 3)) << m->line2;
    EXPECT_EQ(std::string(m->line3), mgrs.substr(3)) << m->line3;
    const PageSeen *ml = page(POS_PAGE_MGRS_LABELLED);
    ASSERT_NE(ml, nullptr);
    EXPECT_EQ(std::string(ml->line2), "Zone" + mgrs.substr(0, 3) + " " + mgrs.substr(3, 2));
    EXPECT_EQ(std::string(ml->line3), "Ref" + mgrs.substr(5));
    // The five-digit page truncates to 1 m.
    const std::string mgrs1 = geoconvert_mgrs1(kLat, kLon);
    ASSERT_EQ(mgrs1.size(), 15u) << mgrs1;
    const PageSeen *m5 = page(POS_PAGE_MGRS_FIVE);
    ASSERT_NE(m5, nullptr);
    EXPECT_EQ(std::string(m5->line2), mgrs1.substr(0, 3) + " " + mgrs1.substr(3, 2));
    const u32 fe = static_cast<u32>(std::stoul(std::string(m5->line3).substr(0, 5)));
    const u32 fn = static_cast<u32>(std::stoul(std::string(m5->line3).substr(6, 5)));
    EXPECT_LE(std::abs(static_cast<int>(fe) - std::stoi(mgrs1.substr(5, 5))), 1);
    EXPECT_LE(std::abs(static_cast<int>(fn) - std::stoi(mgrs1.substr(10, 5))), 1);
}

TEST_F(PositionBoot, CourseSpeedAndAltitudeAgainstUnits) {
    const PageSeen *c = page(POS_PAGE_COURSE);
    const PageSeen *a = page(POS_PAGE_ALTITUDE);
    ASSERT_TRUE(c != nullptr && a != nullptr);
    const double kmh = units_convert("12.3 knot", "km/hour");
    char speed[16];
    std::snprintf(speed, sizeof speed, "%03d km/h", static_cast<int>(std::lround(kmh)));
    EXPECT_STREQ(speed, "023 km/h");
    EXPECT_EQ(std::string(c->line2), "Course045\u00B0");
    EXPECT_EQ(std::string(c->line3), std::string("Speed") + speed);
    const double m = units_convert("-12.4 m", "m");
    EXPECT_EQ(std::string(a->line2),
              "Alt" + std::to_string(static_cast<int>(std::lround(m))) + " m");
}

TEST_F(PositionBoot, DistanceAndBearingFormats) {
    const Shared &s = shared();
    struct Case {
        u8 ok;
        const char *value, *unit;
    };
    const Case distance[6] = {{1, "< 0.02", "km"}, {1, "0.02", "km"}, {1, "1.23", "km"},
                              {1, "< 0.02", "km"}, {1, "1.61", "km"}, {0, "", ""}};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(s.distance_ok[i], distance[i].ok) << i;
        if (distance[i].ok != 0) {
            EXPECT_STREQ(s.distance[i][0], distance[i].value) << i;
            EXPECT_STREQ(s.distance[i][1], distance[i].unit) << i;
        }
    }
    EXPECT_EQ(s.bearing_ok[0], 0u);
    EXPECT_EQ(s.bearing_ok[1], 1u);
    EXPECT_STREQ(s.bearing[1], "005\u00B0");
    EXPECT_EQ(s.bearing_ok[2], 0u);
}

TEST_F(PositionBoot, UnitRecordOlderThanAMinuteIsStale) {
    EXPECT_EQ(shared().status_61, 2u);
    EXPECT_EQ(shared().status_60, 1u);
}

TEST_F(PositionBoot, HeadRequestWithoutPositionStaysOnItsFirstPage) {
    const Shared &s = shared();
    EXPECT_EQ(s.request_present, 0u);
    EXPECT_EQ(s.request_first_kind, u32{POS_PAGE_IDENTITY});
    EXPECT_EQ(s.request_page_after_next, 0u);
    EXPECT_EQ(s.request_page_after_prev, 0u);
    EXPECT_EQ(s.prev_available_at_0, 0u);
}

TEST_F(PositionBoot, TitleCycleStepsOnceASecondThroughTheUnitLines) {
    const Shared &s = shared();
    // "Alpha" and the unit's number: two lines, one of them extra.
    EXPECT_EQ(s.title_steps, 3u);
    for (u32 i = 1; i < 6; ++i) {
        EXPECT_EQ(s.steps_seen[i], (s.steps_seen[i - 1] + 1) % 3) << i;
    }
    EXPECT_NE(std::string(s.unit_title).find("Alpha"), std::string::npos) << s.unit_title;
}

}  // namespace
