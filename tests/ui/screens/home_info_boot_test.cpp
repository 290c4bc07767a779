// tests/ui/screens/home_info_boot_test.cpp: the blink cycle of a new pair of notice lines on the
// home screen of a radio booted with the default configuration, in virtual time. In home line
// mode 1 the new pair's line 1 shows the blink text for 1200 ms and a blank for 800 ms, nine
// toggles, then the saved line returns and, the lines no longer shown, the home screen's own lines
// come back. Display PNGs are taken at chosen times of the cycle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hw/lcd_model.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/ui/screens/screen_boot.h"
#include "ui/screens/home/home_info.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/scr_text.h"

namespace {

// The moments looked at (ms after the pair came) and the PNGs taken then.
struct Moment {
    u32 at_ms;
    const char *png;
};
constexpr Moment kMoments[] = {
    {600, "home_blink_text.png"},      // the blink text over the new line
    {1'600, "home_blink_blank.png"},   // the first toggle: a blank
    {2'600, nullptr},                  // the second: the text again
    {9'600, "home_blink_last.png"},    // the ninth and last toggle (9.2 s): a blank
    {10'600, "home_blink_after.png"},  // the cycle over (10 s): the home screen's own lines
};
constexpr u32 kMoments_n = sizeof kMoments / sizeof kMoments[0];

struct Seen {
    char upper[HOME_TEXT_BYTES];
    char lower[HOME_TEXT_BYTES];
    u32 png_written;
};

struct Shared {
    u32 settled;
    Seen before;
    Seen at[kMoments_n];
    char blink_text[HOME_TEXT_BYTES];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_shared_at_start = shared();

void look(Seen *s, const char *png) {
    in_task(TASK_UIMMI_ENGINE, [s] {
        const HomeRecord *r = home_record(home_window());
        if (r != nullptr) {
            std::memcpy(s->upper, r->upper_text, sizeof s->upper);
            std::memcpy(s->lower, r->lower_text, sizeof s->lower);
        }
    });
    if (png != nullptr) {
        s->png_written =
            lcd_model_write_png(std::string(RENDER_OUT_DIR) + "/" + png, 4) ? 1 : 0;
    }
}

int scenario() {
    Shared &s = *shared();
    s.settled = settle_in_normal_mode() ? 1 : 0;
    look(&s.before, nullptr);
    in_task(TASK_UIMMI_ENGINE, [&s] {
        scr_get_text(SCR_INFO_TEXT_BLINK, s.blink_text, sizeof s.blink_text);
        scr_info_mode_1();
        static const ScrInfoRecord pair{1, 0, {"New message", nullptr, nullptr, nullptr}};
        scr_info_lines_update(&pair);
    });
    u32 now = 0;
    for (u32 i = 0; i < kMoments_n; ++i) {
        task_sleep_ms(kMoments[i].at_ms - now);
        now = kMoments[i].at_ms;
        look(&s.at[i], kMoments[i].png);
    }
    return 0;
}

}  // namespace

TEST(HomeInfoBoot, ANewPairBlinksNineTimesOnTheHomeScreenThenItsOwnLinesReturn) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));
    std::system((std::string("mkdir -p ") + RENDER_OUT_DIR).c_str());
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_STREQ(s.at[0].upper, s.blink_text);
    EXPECT_STREQ(s.at[0].lower, "New message");
    EXPECT_STREQ(s.at[1].upper, " ");  // the blank phase: one space
    EXPECT_STREQ(s.at[1].lower, "New message");
    EXPECT_STREQ(s.at[2].upper, s.blink_text);
    EXPECT_STREQ(s.at[3].upper, " ");
    EXPECT_STREQ(s.at[3].lower, "New message");
    EXPECT_STREQ(s.at[4].upper, s.before.upper);
    EXPECT_STREQ(s.at[4].lower, s.before.lower);
    for (u32 i = 0; i < kMoments_n; ++i) {
        EXPECT_EQ(s.at[i].png_written, kMoments[i].png != nullptr ? 1u : 0u) << i;
    }
}
