// tests/ui/screens/scr_timing_test.cpp: the key repeat tick, the screen timeout and the idle
// reminder in the engine task, in simulated time, on a radio without a configuration. The test
// plays the engine's part of the repeat: each 0x8004 it sees schedules the next tick.
#include <gtest/gtest.h>

#include <functional>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_keys.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_manager.h"
#include "ui/screens/scr_timing.h"

namespace {

class ScrTimingTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        in_engine([] { scr_timing_reset_for_tests(); });
    }
    static void in_engine(std::function<void()> fn) {
        static std::function<void()> f;
        f = std::move(fn);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { f(); });
        run();
    }
    // Holds key code for ms and answers the gaps between the repeat ticks (the first from the
    // press).
    std::vector<u32> hold(u32 code, u32 ms) {
        static u32 c;
        c = code;
        in_engine([] {
            scr_last_key_set(c, 0);
            ui_key_slot_event(c, 1, board_local_platform());
            scr_repeat_reset();
            scr_repeat_start(c);
        });
        engine_.clear();
        std::vector<u32> gaps;
        u32 last = 0;
        for (u32 t = 1; t <= ms; ++t) {
            advance_ms(1);
            if (!sent(engine_, SCR_MSG_KEY_REPEAT).empty()) {
                engine_.clear();
                gaps.push_back(t - last);
                last = t;
                in_engine([] { scr_repeat_schedule(); });
            }
        }
        in_engine([] {
            ui_key_slot_event(c, 0, board_local_platform());
            scr_repeat_stop();
        });
        return gaps;
    }
};

TEST_F(ScrTimingTest, KeySixteenSpeedsUpAndKeyThirteenDoesNot) {
    // The first tick comes a timer tick (10 ms) after its due time; the later ones keep their
    // spacing from the due times.
    EXPECT_EQ(hold(16, 2320), (std::vector<u32>{510, 300, 300, 300, 300, 300, 100, 100, 100}));
    EXPECT_EQ(hold(13, 1800), (std::vector<u32>{510, 300, 300, 300, 300}));
    EXPECT_TRUE(hold(17, 1000).empty()) << "key 17 never repeats";
}

TEST_F(ScrTimingTest, AReleasedKeyStopsItsTicks) {
    in_engine([] {
        scr_last_key_set(14, 0);
        scr_repeat_reset();
        scr_repeat_start(14);  // no press in its slot: the tick finds the key released
    });
    advance_ms(1000);
    EXPECT_TRUE(sent(engine_, SCR_MSG_KEY_REPEAT).empty());
}

TEST_F(ScrTimingTest, ALateTickFiresTheNextAtOnce) {
    in_engine([] {
        scr_last_key_set(13, 0);
        ui_key_slot_event(13, 1, board_local_platform());
        scr_repeat_reset();
        scr_repeat_fast();  // the next tick is due 100 ms from now
    });
    advance_ms(400);  // handled 400 ms late
    engine_.clear();
    in_engine([] { scr_repeat_schedule(); });
    advance_ms(10);  // the idle service's next tick, long before a timer of the 100 ms pace
    EXPECT_EQ(sent(engine_, SCR_MSG_KEY_REPEAT).size(), 1u) << "fired at once, not by the timer";
    in_engine([] {
        ui_key_slot_event(13, 0, board_local_platform());
        scr_repeat_stop();
    });
}

TEST_F(ScrTimingTest, TheScreenTimeoutByKind) {
    EXPECT_EQ(scr_timeout_ms(), 60000u) << "without database 2: a minute";
    in_engine([] { scr_timeout_start(1); });
    advance_ms(4990);
    EXPECT_TRUE(sent(engine_, SCR_MSG_SCREEN_TIMEOUT).empty());
    advance_ms(20);
    EXPECT_EQ(sent(engine_, SCR_MSG_SCREEN_TIMEOUT).size(), 1u);
    in_engine([] { scr_timeout_start(2); });
    advance_ms(5000);
    in_engine([] { scr_timeout_stop(); });
    advance_ms(6000);
    EXPECT_EQ(sent(engine_, SCR_MSG_SCREEN_TIMEOUT).size(), 1u) << "a stopped timeout sends nothing";
}

TEST_F(ScrTimingTest, TheReminderStartsASecondAfterTheLastKeyAndOnce) {
    in_engine([] {
        scr_reminder_enable(1);
        scr_reminder_set(40);  // a new code: no key waited for yet
    });
    EXPECT_EQ(scr_reminder_started(), 1u);
    in_engine([] { scr_reminder_key(); });
    EXPECT_EQ(scr_reminder_started(), 0u) << "a key stops it";
    advance_ms(900);
    in_engine([] { scr_reminder_set(40); });
    EXPECT_EQ(scr_reminder_started(), 0u) << "900 ms after the key";
    advance_ms(101);
    in_engine([] { scr_reminder_set(40); });
    EXPECT_EQ(scr_reminder_started(), 1u);
    in_engine([] { scr_reminder_set(40); });
    EXPECT_EQ(scr_reminder_started(), 1u);
    in_engine([] { scr_reminder_suppress(1); });
    EXPECT_EQ(scr_reminder_started(), 0u) << "suppressed: stopped";
    in_engine([] { scr_reminder_suppress(0); });
    EXPECT_EQ(scr_reminder_started(), 1u);
    in_engine([] { scr_reminder_set(SCR_REMINDER_NONE); });
    EXPECT_EQ(scr_reminder_started(), 0u);
    EXPECT_EQ(scr_reminder_code(), SCR_REMINDER_NONE);
    in_engine([] { scr_reminder_enable(0); });
}

}  // namespace
