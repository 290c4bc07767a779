// tests/ui/engine/ui_light_test.cpp: the backlight service in the engine task, in simulated time,
// on a radio without a configuration (mode off, level 2, a time-out of 1000 ms): the values it
// computes for the keypad, the display and the remote head, the time-out, the events that hold
// the light on, the hold bits and the override.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/uisvc.h"

namespace {

struct Values {
    u32 keypad, display, remote;
    bool operator==(const Values &) const = default;
};

class UiLightTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        in_engine([] {
            ui_light_reset_for_tests();
            ui_light_init();
        });
    }
    void TearDown() override {
        in_engine([] { ui_light_reset_for_tests(); });
        UiEngineTest::TearDown();
    }
    static void in_engine(std::function<void()> fn) {
        static std::function<void()> f;
        f = std::move(fn);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { f(); });
        run();
    }
    static Values values() {
        Values v{};
        ui_light_values(&v.keypad, &v.display, &v.remote);
        return v;
    }
};

TEST_F(UiLightTest, WithoutAConfigurationTheDefaultsHold) {
    EXPECT_EQ(ui_light_mode(), UI_LIGHT_OFF);
    EXPECT_EQ(ui_light_level(), 2u);
    EXPECT_EQ(ui_light_timeout_ms(), 1000u) << "no time-out below one second";
    EXPECT_EQ(ui_light_active(), 0u);
    EXPECT_EQ(uisvc_backlight_auto_flag(), 0u);
}

TEST_F(UiLightTest, LevelsByLitLevelAndHold) {
    struct Case {
        u32 lit, level, hold;
        Values want;
    };
    const Case cases[] = {
        {1, 1, 0, {1, 1, 1}}, {1, 2, 0, {2, 2, 2}}, {1, 3, 0, {3, 3, 3}},
        {1, 7, 0, {2, 2, 2}},  // any other level is the middle one
        {1, 0, 0, {0, 0, 3}},  // level 0: recorded, dark
        {0, 3, 0, {0, 0, 3}}, {1, 3, 4, {0, 0, 3}},
    };
    for (const Case &c : cases) {
        in_engine([&] { ui_light_apply_levels(c.lit, c.level, c.hold); });
        EXPECT_EQ(values(), c.want) << c.lit << "/" << c.level << "/" << c.hold;
    }
}

TEST_F(UiLightTest, TimedModeDarkensAfterTheTimeOutAndEventsHoldItOn) {
    in_engine([] {
        uisvc_backlight_auto_on();
        ui_light_set_mode(UI_LIGHT_TIMED);
    });
    EXPECT_EQ(ui_light_lit(), 1u);
    EXPECT_EQ(values(), (Values{2, 2, 2}));
    advance_ms(1010);
    EXPECT_EQ(ui_light_lit(), 0u) << "the time-out darkens it";
    EXPECT_EQ(values(), (Values{0, 0, 3}));

    in_engine([] { uisvc_backlight_wake(1); });  // activity lights it again
    EXPECT_EQ(ui_light_lit(), 1u);
    in_engine([] {
        ui_light_event_on();
        ui_light_event_on();
        ui_light_event_off();
    });
    advance_ms(3000);
    EXPECT_EQ(ui_light_lit(), 1u) << "one event still holds the light past the time-out";
    in_engine([] { ui_light_event_off(); });  // the last one restarts the time-out
    advance_ms(900);
    EXPECT_EQ(ui_light_lit(), 1u);
    advance_ms(200);
    EXPECT_EQ(ui_light_lit(), 0u);
    in_engine([] { ui_light_event_off(); });  // not below none
    advance_ms(1100);
    EXPECT_EQ(ui_light_lit(), 0u);
}

// The display hold is a lighting event only while event lighting is on: without a configuration
// (no event lighting) it lights nothing and holds nothing.
TEST_F(UiLightTest, TheDisplayHoldNeedsEventLighting) {
    in_engine([] {
        uisvc_backlight_auto_on();
        ui_light_set_mode(UI_LIGHT_ON);
    });
    ASSERT_EQ(ui_light_event_lighting(), 0u);
    in_engine([] {
        uisvc_display_hold_if_enabled(1);
        ui_light_set_mode(UI_LIGHT_TIMED);
    });
    advance_ms(1100);
    EXPECT_EQ(ui_light_lit(), 0u) << "no hold was taken: the time-out darkens it";
    in_engine([] { uisvc_display_hold_if_enabled(0); });
    EXPECT_EQ(ui_light_lit(), 0u);
}

TEST_F(UiLightTest, ALevelBeforeTheStartWaitsForIt) {
    in_engine([] { EXPECT_EQ(ui_light_set_level(3, 0), 0u); });
    EXPECT_EQ(ui_light_level(), 2u);
    in_engine([] {
        ui_light_set_mode(UI_LIGHT_ON);
        ui_light_start();
    });
    EXPECT_EQ(ui_light_level(), 3u);
    EXPECT_EQ(values(), (Values{3, 3, 3}));
    in_engine([] { EXPECT_EQ(ui_light_set_level(0, 1), 1u); });
    EXPECT_EQ(ui_light_level(), 1u) << "level 0 counts as 1";
    EXPECT_EQ(values(), (Values{1, 1, 1}));
}

TEST_F(UiLightTest, HoldBitsKeepItDarkButAnOverrideShowsItsLevel) {
    in_engine([] {
        ui_light_set_mode(UI_LIGHT_ON);
        ui_light_start();
        ui_light_hold(8);
        ui_light_set_lit(1);
    });
    EXPECT_EQ(values(), (Values{0, 0, 3}));
    in_engine([] { ui_light_override(3); });
    EXPECT_EQ(values(), (Values{3, 3, 3}));
    in_engine([] { ui_light_set_lit(1); });
    EXPECT_EQ(values(), (Values{3, 3, 3})) << "the override stays until it ends";
    in_engine([] { ui_light_override_end(); });
    EXPECT_EQ(values(), (Values{0, 0, 3}));
    in_engine([] { ui_light_release(8, 0); });
    EXPECT_EQ(values(), (Values{2, 2, 2})) << "mode on: lit again";
}

TEST_F(UiLightTest, ToggleSuspendAndStop) {
    in_engine([] {
        ui_light_set_mode(UI_LIGHT_ON);
        ui_light_start();
        ui_light_toggle_mode(0);  // 0 means on, which is in force: off
    });
    EXPECT_EQ(ui_light_mode(), UI_LIGHT_OFF);
    EXPECT_EQ(ui_light_lit(), 0u);
    EXPECT_EQ(ui_light_mode_code(), 1u);
    in_engine([] { ui_light_toggle_mode(UI_LIGHT_TIMED); });
    EXPECT_EQ(ui_light_mode(), UI_LIGHT_TIMED);
    EXPECT_EQ(ui_light_mode_code(), 84u);
    EXPECT_EQ(ui_light_lit(), 1u);

    in_engine([] { uisvc_backlight_force_off(2); });  // leaves the timed mode, blocked
    EXPECT_EQ(ui_light_mode(), UI_LIGHT_OFF);
    EXPECT_EQ(ui_light_hold_bits(), 2u);
    EXPECT_EQ(values(), (Values{0, 0, 3}));
    in_engine([] {
        ui_light_select_mode(85);
        ui_light_release(2, 0);
    });
    EXPECT_EQ(ui_light_mode(), UI_LIGHT_ON);
    EXPECT_EQ(values(), (Values{2, 2, 2}));
    in_engine([] { uisvc_backlight_auto_off(); });
    EXPECT_EQ(ui_light_active(), 0u);
    EXPECT_EQ(values(), (Values{0, 0, 3}));
}

}  // namespace
