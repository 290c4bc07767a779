// tests/ui/engine/ui_indicator_led_test.cpp: the indicator outputs driving the board's LEDs, with
// the engine's 100 ms tick and the PERIODIC_INDICATOR task running in simulated time. The lamp of
// the mapped LED is sampled on the virtual clock from the expander's outputs: pattern 3 is 100 ms
// lit and 500 ms dark, a claim with a duration ends the LED halfway through its ticks (the claim
// lasts 5 v ticks, the LED is given 250 v ms) and the output goes dark when the claim expires.
#include <gtest/gtest.h>

#include <string>

#include "board/expander.h"
#include "board/hal.h"
#include "platform/hw/expander_model.h"
#include "tests/board/board_tasks_fixture.h"
#include "ui/engine/ui_indicator.h"

namespace {

constexpr u8 LAMP_7 = 0x4;  // expander port 0 bit 2: LED 7, driven by output 1
constexpr u32 OUTPUT_LED_7 = 1;

class UiIndicatorLedTest : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        in_thread([] { expander_init(); });
        start_tasks({TASK_PERIODIC_INDICATOR});
        in_thread([] {
            task_create(TASK_UIMMI_ENGINE, [](TaskMessage *) {});
            task_resume(TASK_UIMMI_ENGINE);
            task_wait_started();
            task_release(TASK_UIMMI_ENGINE);
        });
        in_engine([] { ui_events_start(); });
    }
    // The claims live on this test's heap: they go before it does.
    void TearDown() override {
        in_engine([] { ui_ind_reset(); });
        BoardTasksTest::TearDown();
    }
    void in_engine(void (*fn)()) {
        static void (*f)();
        f = fn;
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { f(); });
        advance_ms(1);
    }
    static bool lit() { return (expander_model_port(0) & LAMP_7) != 0; }
    // The lamp every 50 ms for ms, '#' lit and '.' dark.
    std::string sample(u32 ms) {
        std::string out;
        for (u32 t = 0; t < ms; t += 50) {
            advance_ms(50);
            out += lit() ? '#' : '.';
        }
        return out;
    }
};

TEST_F(UiIndicatorLedTest, PatternThreeIsOneHundredLitAndFiveHundredDarkOnTheMappedLed) {
    in_engine([] { ui_ind_list_insert(OUTPUT_LED_7, 30, 0, 3); });
    // The next tick drives the LED: wait for its first lit pass.
    u32 waited = 0;
    while (!lit() && waited < 300) {
        advance_ms(10);
        waited += 10;
    }
    ASSERT_TRUE(lit()) << "lit within a tick and a pass";
    advance_ms(25);  // sample in the middle of each 50 ms pass
    EXPECT_EQ(sample(1800), "#..........##..........##..........#");
    EXPECT_EQ(ui_ind_current(OUTPUT_LED_7), 30u);
}

TEST_F(UiIndicatorLedTest, AClaimEndsTheLedHalfwayAndTheOutputAtTheEndOfItsTicks) {
    // v = 2: ten ticks at the head (1 s), the LED given 500 ms of steady light.
    in_engine([] { ui_ind_list_insert(OUTPUT_LED_7, 31, 2, 0); });
    advance_ms(150);
    EXPECT_TRUE(lit());
    advance_ms(500);
    EXPECT_FALSE(lit()) << "the LED's own duration ran out";
    EXPECT_EQ(ui_ind_current(OUTPUT_LED_7), 31u) << "the claim still holds the output";
    advance_ms(500);
    EXPECT_EQ(ui_ind_current(OUTPUT_LED_7), UI_IND_NONE);
    EXPECT_FALSE(lit());
}

TEST_F(UiIndicatorLedTest, TheLowerCodeWinsTheLedAndTheStopBeforeTheTickLightsItOnce) {
    in_engine([] {
        ui_ind_list_insert(OUTPUT_LED_7, 50, 0, 0);  // steady
        ui_ind_list_insert(OUTPUT_LED_7, 40, 0, 3);  // pattern 3, the lower code
        ui_ind_stop(40);                             // before the first tick: waits for it
    });
    EXPECT_TRUE(ui_ind_holds_event(40));
    advance_ms(150);
    EXPECT_FALSE(ui_ind_holds_event(40)) << "the deferred stop ran at the tick";
    advance_ms(100);  // the next tick hands the LED to code 50
    EXPECT_EQ(ui_ind_current(OUTPUT_LED_7), 50u);
    advance_ms(50);
    EXPECT_EQ(sample(600), "############") << "code 50 drives it steady";
}

}  // namespace
