// tests/ui/engine/ui_battery_boot_test.cpp: the battery reports of a radio booted with the default
// configuration (voice announcements programmed, battery drops announced), sent as the radio side
// sends 0x1C6F through the PERS task: the bar count follows a drop at once and a rise only beyond
// 5 points, the drops are announced (a first report announces nothing, a repeat or a rise
// nothing), and a low report with its flag starts the low-battery event 134. The display after
// the 50 % report is written for a reviewer (battery_report.png). The engine's announcement
// requests and UI events are wrapped (recorded, then the real ones run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "features/feat_flags.h"
#include "sim/codeplug/program.h"
#include "sim/inject.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/ui/screens/screen_boot.h"
#include "ui/engine/ui_battery.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_vann.h"

namespace {

constexpr u32 STEPS = 12;
struct Shared {
    u32 bars[STEPS];
    u32 announced[8];  // battery levels announced, in order
    u32 announced_count;
    u32 low_starts;    // UI event 134 started
    u32 png;
    u32 steps_done;
};
Shared &shared() { return *shared_page<Shared>(); }
Shared *const g_at_start = &shared();

struct Report {
    u8 level;
    u8 flag24;
};
// Bars 4, 3, 3, 4, 2 (drops of 3 and 2 announced); then 20 (a rise beyond 5: shown), 24 (a rise
// within 5: the shown level stays 20, two bars), 26 (three bars); then 4 with the low flag.
constexpr Report kReports[] = {{90, 0}, {50, 0}, {50, 0}, {90, 0}, {10, 0},
                               {20, 0}, {24, 0}, {26, 0}, {4, 1}};
constexpr u32 kReportCount = sizeof kReports / sizeof kReports[0];

void report(const Report &r) {
    UiMessageBuf<uimsg_1c6f::BYTES> m(uimsg_1c6f::ID);
    m.put8(uimsg_1c6f::LEVEL, r.level);
    m.put8(uimsg_1c6f::LOW_FLAG, r.flag24);
    m.put8(uimsg_1c6f::FLAG25, 1);  // no notice 538
    sim::inject::post(m.msg(), sim::inject::FROM_CURRENT);
    task_sleep_ms(300);
}

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    in_task(TASK_PERS, [] { return feat_capability_bits(2); });  // loads the settings
    if (!wait_for([] { return in_task(TASK_UIMMI_ENGINE,
                                      [] { return u32{uisvc_vann_is_enabled()}; }) != 0; },
                  2000)) {
        return 2;
    }
    in_task(TASK_UIMMI_ENGINE, [] {
        uisvc_vann_set_on(1);
        return 0u;
    });
    task_sleep_ms(2500);  // the switch's notice has gone
    Shared &s = shared();
    s.announced_count = 0;
    s.low_starts = 0;
    for (u32 i = 0; i < kReportCount; ++i) {
        report(kReports[i]);
        s.bars[i] = in_task(TASK_UIMMI_ENGINE, [] { return ui_bat_bars(); });
        if (i == 1) {
            s.png = sim::panel::display_write_to(std::string(RENDER_OUT_DIR) +
                                                 "/battery_report.png")
                        ? 1
                        : 0;
        }
        s.steps_done = i + 1;
    }
    return 0;
}

}  // namespace

extern "C" {
void __real__Z20ui_post_event_recordPK7UiEvent(const UiEvent *e);
void __wrap__Z20ui_post_event_recordPK7UiEvent(const UiEvent *e) {
    Shared &s = shared();
    if (e->kind == UI_EVENT_KIND_TONE && e->subtype == VANN_REQ_BATTERY && e->start != 0 &&
        s.announced_count < 8) {
        s.announced[s.announced_count++] = ui_event_param1(*e);
    }
    __real__Z20ui_post_event_recordPK7UiEvent(e);
}
void __real__Z11UiPostEventhjj(u8 start, u32 code, u32 value);
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32 value) {
    if (start != 0 && code == 134) {
        ++shared().low_starts;
    }
    __real__Z11UiPostEventhjj(start, code, value);
}
}

namespace {

TEST(UiBatteryBoot, BarsFollowDropsAtOnceAndRisesBeyond5AndDropsAreAnnounced) {
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    shared() = Shared{};
    sim::BoardOptions options;
    options.panel_port = 0;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << boot_end_name(b.ended);
    ASSERT_EQ(b.code, 0u);
    const Shared &s = shared();
    ASSERT_EQ(s.steps_done, kReportCount);
    const u32 bars[] = {4, 3, 3, 4, 2, 2, 2, 3, 1};
    for (u32 i = 0; i < kReportCount; ++i) {
        EXPECT_EQ(s.bars[i], bars[i]) << "report " << i << " level " << u32{kReports[i].level};
    }
    ASSERT_EQ(s.announced_count, 3u);
    EXPECT_EQ(s.announced[0], 3u);
    EXPECT_EQ(s.announced[1], 2u);
    EXPECT_EQ(s.announced[2], 1u) << "the low report is a drop too";
    EXPECT_EQ(s.low_starts, 1u) << "only the report with the low flag";
    EXPECT_EQ(s.png, 1u);
}

}  // namespace
