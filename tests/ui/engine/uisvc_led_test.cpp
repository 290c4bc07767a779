// tests/ui/engine/uisvc_led_test.cpp: the LED service by id on the board's LEDs 7 and 8 (combined:
// LED 6 stands for both), with the PERIODIC_INDICATOR task timing the patterns in simulated time.
// The lamps are sampled from the expander's outputs every 50 ms; the link messages a remote head
// answers go to the PERS task, which keeps them.
#include <gtest/gtest.h>

#include <string>

#include "board/expander.h"
#include "board/hal.h"
#include "platform/hw/board_regs_model.h"
#include "platform/hw/expander_model.h"
#include "tests/board/board_tasks_fixture.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uisvc_led.h"
#include "ui/engine/uisvc_link.h"

namespace {

constexpr u8 LAMP_7 = 0x4;  // expander port 0 bit 2
constexpr u8 LAMP_8 = 0x2;  // expander port 0 bit 1

class UisvcLedTest : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        in_thread([] { expander_init(); });
        start_tasks({TASK_PERS, TASK_PERIODIC_INDICATOR});
        in_thread([] {
            task_create(TASK_UIMMI_ENGINE, [](TaskMessage *) {});
            task_resume(TASK_UIMMI_ENGINE);
            task_wait_started();
            task_release(TASK_UIMMI_ENGINE);
        });
        in_engine([] { uisvc_led_init(); });
    }
    void in_engine(std::function<void()> fn) {
        static std::function<void()> f;
        f = std::move(fn);
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { f(); });
        advance_ms(1);
    }
    static bool lit(u8 lamp) { return (expander_model_port(0) & lamp) != 0; }
    // The lamp every 50 ms for ms, '#' lit and '.' dark.
    std::string sample(u8 lamp, u32 ms) {
        std::string out;
        for (u32 t = 0; t < ms; t += 50) {
            advance_ms(50);
            out += lit(lamp) ? '#' : '.';
        }
        return out;
    }
    // A UI message of len bytes with id, from node 9, with the given bytes set.
    static std::vector<u8> ui_message(MessageId id, u32 len,
                                      std::initializer_list<std::pair<u32, u32>> u8s = {}) {
        std::vector<u8> m(len, 0);
        TaskMessage head{static_cast<u16>(len), id, MSG_KIND_BUILT};  // the kernel's head: host order
        std::memcpy(m.data(), &head, sizeof head);
        m[10] = 9;
        for (auto [off, v] : u8s) {
            m[off] = static_cast<u8>(v);
        }
        return m;
    }
};

TEST_F(UisvcLedTest, TheBoardFitsLedsSevenAndEightCombined) {
    for (u32 id = 0; id < 12; ++id) {
        EXPECT_EQ(uisvc_led_fitted(id), id == 7 || id == 8 ? 1u : 0u) << id;
    }
    EXPECT_EQ(uisvc_led_combined(), 1u);
    EXPECT_EQ(board_regs_model_indicator_level(), HAL_LEVEL_TABLE[3]) << "highest step selected";
}

TEST_F(UisvcLedTest, FiveHundredOnFiveHundredOffIsTenTicksEach) {
    in_engine([] { uisvc_led_on(8, 500, 500, 0); });
    for (u32 waited = 0; !lit(LAMP_8) && waited < 200; waited += 5) {
        advance_ms(5);
    }
    ASSERT_TRUE(lit(LAMP_8));
    advance_ms(25);
    EXPECT_EQ(sample(LAMP_8, 2000), "#########..........##########..........#");
}

TEST_F(UisvcLedTest, LedEightHidesAnUnlimitedLedSevenRequestAndGivesItBack) {
    in_engine([] { uisvc_led_on(8, 1000, 0, 0); });
    advance_ms(200);
    in_engine([] { uisvc_led_on(7, 500, 500, 0); });
    advance_ms(200);
    EXPECT_TRUE(lit(LAMP_8));
    EXPECT_FALSE(lit(LAMP_7)) << "LED 8 keeps the priority";
    in_engine([] { uisvc_led_off(8); });
    advance_ms(100);
    EXPECT_FALSE(lit(LAMP_8));
    EXPECT_EQ(hal_indicator_active(7), 1u) << "the saved request comes back";
    EXPECT_EQ(sample(LAMP_7, 1000), "########..........##") << "500 ms lit (100 of them gone), 500 dark";
}

TEST_F(UisvcLedTest, ATimedLedSevenRequestUnderLedEightIsForgotten) {
    in_engine([] { uisvc_led_on(8, 1000, 0, 0); });
    in_engine([] { uisvc_led_on(7, 500, 500, 3000); });
    in_engine([] { uisvc_led_off(8); });
    advance_ms(200);
    EXPECT_FALSE(lit(LAMP_7));
    EXPECT_EQ(hal_indicator_active(7), 0u);
}

TEST_F(UisvcLedTest, LedEightSwitchesLedSevenOffAndLedSixDoesNothing) {
    in_engine([] { uisvc_led_on(7, 1000, 0, 0); });
    advance_ms(200);
    ASSERT_TRUE(lit(LAMP_7));
    in_engine([] { uisvc_led_on(6, 1000, 0, 0); });
    in_engine([] { uisvc_led_off(6); });
    advance_ms(200);
    EXPECT_TRUE(lit(LAMP_7)) << "LED 6 is never driven";
    in_engine([] { uisvc_led_on(8, 1000, 0, 0); });
    advance_ms(200);
    EXPECT_FALSE(lit(LAMP_7));
    EXPECT_TRUE(lit(LAMP_8));
    in_engine([] { uisvc_led_on(3, 1000, 0, 0); });  // not fitted: ignored
    EXPECT_EQ(hal_indicator_active(3), 0u);
}

TEST_F(UisvcLedTest, TheInventoryAnswerAndReport) {
    static std::vector<u8> q;
    q = ui_message(UIMSG_LED_QUERY, 12);
    in_engine([] { uisvc_on_led_query(reinterpret_cast<const TaskMessage *>(q.data())); });
    const auto sent = pers_messages_with(UIMSG_LED_REPORT);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 16u);
    EXPECT_EQ(sent[0][8], 9) << "answered to the request's source";
    EXPECT_EQ(sent[0][12], 0x00);
    EXPECT_EQ(sent[0][13], 0x03);
    EXPECT_EQ(sent[0][14], 1);

    // A report of LEDs 0 and 5, 6 and 8, combined; bits that name no LED are skipped.
    static std::vector<u8> r;
    r = ui_message(UIMSG_LED_REPORT, 16, {{12, 0x21 | 0xC0}, {13, 0x05 | 0xF8}, {14, 1}});
    in_engine([] { uisvc_on_led_report(reinterpret_cast<const TaskMessage *>(r.data())); });
    for (u32 id = 0; id < 10; ++id) {
        const bool known = id == 0 || id == 5 || id == 6 || id == 7 || id == 8;
        EXPECT_EQ(uisvc_led_known(id), known ? 1u : 0u) << id;
    }
    EXPECT_EQ(uisvc_led_fitted(0), 0u) << "a remote head's LED is not fitted here";
}

TEST_F(UisvcLedTest, RequestsControlsAndTheBrightnessTable) {
    // 0x1C97: group 1, bit 0x01 (LED 8) on, 1000 ms steady.
    static std::vector<u8> m;
    m = ui_message(UIMSG_LED_REQUEST, 28, {{12, 1}, {16, 1}, {20, 0x01}, {22, 0x03}, {23, 0xE8}});
    in_engine([] { uisvc_on_led_request(reinterpret_cast<const TaskMessage *>(m.data())); });
    advance_ms(150);
    EXPECT_TRUE(lit(LAMP_8));
    m[12] = 0;
    in_engine([] { uisvc_on_led_request(reinterpret_cast<const TaskMessage *>(m.data())); });
    advance_ms(100);
    EXPECT_FALSE(lit(LAMP_8));
    m = ui_message(UIMSG_LED_REQUEST, 28, {{12, 1}, {16, 1}, {20, 0x08}, {22, 0x03}});
    in_engine([] { uisvc_on_led_request(reinterpret_cast<const TaskMessage *>(m.data())); });
    advance_ms(100);
    EXPECT_EQ(expander_model_port(0) & (LAMP_7 | LAMP_8), 0) << "bit 0x08 of group 1 names no LED";

    // 0x1D8B replaces the table; the step in force is kept until the next selection.
    m = ui_message(UIMSG_LED_CURVE, 20, {{12, 4}, {13, 1}, {14, 2}, {15, 3}, {16, 4}});
    in_engine([] { uisvc_on_led_curve(reinterpret_cast<const TaskMessage *>(m.data())); });
    EXPECT_EQ(board_regs_model_indicator_level(), HAL_LEVEL_TABLE[3]);
    // 0x1C98 op 0 value 9: logged, step 3.
    m = ui_message(UIMSG_LED_CONTROL, 16, {{12, 0}, {13, 9}});
    in_engine([] { uisvc_on_led_control(reinterpret_cast<const TaskMessage *>(m.data())); });
    EXPECT_EQ(board_regs_model_indicator_level(), 4);
    m = ui_message(UIMSG_LED_CONTROL, 16, {{12, 0}, {13, 1}});
    in_engine([] { uisvc_on_led_control(reinterpret_cast<const TaskMessage *>(m.data())); });
    EXPECT_EQ(board_regs_model_indicator_level(), 2);

    // Op 2: LED 7 lit steadily with normal indication suspended, then off and resumed.
    m = ui_message(UIMSG_LED_CONTROL, 16, {{12, 2}, {13, 7}, {14, 1}});
    in_engine([] { uisvc_on_led_control(reinterpret_cast<const TaskMessage *>(m.data())); });
    EXPECT_TRUE(lit(LAMP_7));
    EXPECT_EQ(hal_indicator_idle_get(), 0u);
    m[14] = 0;
    in_engine([] { uisvc_on_led_control(reinterpret_cast<const TaskMessage *>(m.data())); });
    EXPECT_FALSE(lit(LAMP_7));
    EXPECT_EQ(hal_indicator_idle_get(), 1u);
}

}  // namespace
