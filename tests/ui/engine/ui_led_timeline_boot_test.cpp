// tests/ui/engine/ui_led_timeline_boot_test.cpp: the panel's LED timeline in a radio booted with
// the default configuration, in virtual time: LED 8 asked to blink 500 ms on and 500 ms off
// changes every 10 ticks of 50 ms, alternating, and goes dark when switched off; LED 7 stays as
// it was while 8 blinks.
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstring>

#include "sim/codeplug/program.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "ui/engine/uisvc.h"

namespace {

constexpr u32 kMax = 16;

struct Shared {
    u64 started_ms;
    u32 count;
    u64 at[kMax];
    u8 on[kMax];
    u32 led7_changes;
    u8 lit_after_off;
};
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

int scenario() {
    if (!settle_in_normal_mode()) {
        return 1;
    }
    Shared &s = shared();
    s.started_ms = khw_now_ns() / 1'000'000;
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_led_on(8, 500, 500, 0); });
    delay_ms(2'600);
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_led_off(8); });
    delay_ms(200);
    for (const sim::panel::LedChange &c : sim::panel::led_timeline()) {
        if (c.at_ms < s.started_ms) continue;
        if (c.led == 7) ++s.led7_changes;
        if (c.led != 8 || s.count >= kMax) continue;
        s.at[s.count] = c.at_ms;
        s.on[s.count] = c.on ? 1 : 0;
        ++s.count;
    }
    s.lit_after_off = sim::panel::led_lit(8) ? 1 : 0;
    return 0;
}

TEST(LedTimelineBoot, ABlinkingLedChangesEveryTenTicks) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(&shared(), 0, sizeof(Shared));
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    // Lit at the first tick, then five changes in 2.6 s, and dark at the off.
    ASSERT_GE(s.count, 5u);
    EXPECT_EQ(s.on[0], 1u);
    EXPECT_LE(s.at[0] - s.started_ms, 100u) << "lit at the next tick";
    for (u32 i = 1; i + 1 < s.count; ++i) {
        EXPECT_NE(s.on[i], s.on[i - 1]) << i;
        EXPECT_EQ(s.at[i] - s.at[i - 1], 500u) << "10 ticks of 50 ms, change " << i;
    }
    EXPECT_EQ(s.on[s.count - 1], 0u) << "dark after the off";
    EXPECT_EQ(s.lit_after_off, 0u);
    EXPECT_EQ(s.led7_changes, 0u);
}

}  // namespace
