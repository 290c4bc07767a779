// tests/ui/uisvc_keys_test.cpp: the front-panel keys and the remote-head link's key messages, with
// every task a sink (the engine's task runs the deferred calls) and the board's registers up.
#include <gtest/gtest.h>

#include "board/platform_table.h"
#include "platform/hw/board_regs_model.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc_keys.h"
#include "ui/engine/uisvc_link.h"

namespace {

const TaskMessage *as_msg(const ui_sinks::Bytes &m) {
    return reinterpret_cast<const TaskMessage *>(m.data());
}

// Key events the task was sent, as "<key group>:<code>:<pressed>".
std::vector<std::string> key_events(u32 task) {
    std::vector<std::string> out;
    for (const ui_sinks::Bytes &m : ui_sinks::taken(task)) {
        if (ui_sinks::id_of(m) != UIMSG_KEY_EVENT) {
            continue;
        }
        const TaskMessage *t = as_msg(m);
        char text[32];
        std::snprintf(text, sizeof text, "%u:%03x:%u", uimsg_u32(t, UIMSG_KEY_EVENT_GROUP),
                      uimsg_u16(t, UIMSG_KEY_EVENT_CODE), uimsg_u8(t, UIMSG_KEY_EVENT_PRESSED));
        out.push_back(text);
    }
    return out;
}
using Events = std::vector<std::string>;

using ui_sinks::in_engine;

class UisvcKeysTest : public testing::Test {
  protected:
    void SetUp() override {
        ui_sinks::up_once({{TASK_UIMMI_ENGINE, [](TaskMessage *) {}}}, BootRung::BOARD);
        ui_mode_set_for_tests(UI_MODE_NORMAL);
        in_engine([] { uisvc_keys_init(); });
        ui_sinks::clear_all();
        evlog_test_clear();
    }
    // The HAL's report: state 0 pressed, 1 released.
    static void change(u32 key, u32 state) {
        uisvc_on_key_change(key, state);
        kernel_run_until_blocked();
    }
};

TEST_F(UisvcKeysTest, AKeyChangeBecomesAKeyEventToPersWithTheOwnAddress) {
    change(15, 0);
    change(15, 1);
    ASSERT_EQ(key_events(TASK_PERS), (Events{"0:004:1", "0:004:0"}));
    const ui_sinks::Bytes &m = ui_sinks::taken(TASK_PERS)[0];
    ASSERT_EQ(m.size(), UIMSG_KEY_EVENT_BYTES);
    const u8 own = board_local_platform();
    const u8 sub = board_local_sub_id();
    EXPECT_EQ((ui_sinks::Bytes{m[8], m[9], m[10], m[11]}), (ui_sinks::Bytes{own, sub, own, sub}));
    EXPECT_EQ(m[UIMSG_KEY_EVENT_EXTRA], 0);
    // Keys the board does not fit, and ids past the table, are dropped.
    change(24, 0);
    change(30, 0);
    EXPECT_EQ(key_events(TASK_PERS).size(), 2u);
}

TEST_F(UisvcKeysTest, KeyTwentyThreesPressesAreSpacedByTheGuard) {
    // Pressed, released, pressed within 400 ms: the second press waits for the guard.
    change(23, 0);
    kernel_advance_ms(100);
    change(23, 1);
    change(23, 0);
    EXPECT_EQ(key_events(TASK_PERS), (Events{"0:010:1", "0:010:0"}));
    kernel_advance_ms(UISVC_KEY23_GUARD_MS);
    EXPECT_EQ(key_events(TASK_PERS), (Events{"0:010:1", "0:010:0", "0:010:1"}));
    change(23, 1);
    kernel_advance_ms(1000);
    // Pressed, released, pressed, released within 400 ms: the second pair is dropped.
    ui_sinks::clear_all();
    change(23, 0);
    change(23, 1);
    change(23, 0);
    change(23, 1);
    kernel_advance_ms(1000);
    EXPECT_EQ(key_events(TASK_PERS), (Events{"0:010:1", "0:010:0"}));
}

TEST_F(UisvcKeysTest, KeySwapIsTakenUpAtTheReleaseOfItsKey) {
    // The setting is off and the swap still taken: 14 passes as it is until a release of 13
    // takes the change up (exchanged once more, as the old state says).
    in_engine([] { uisvc_key_swap_taken(1); });
    change(14, 0);
    change(13, 1);
    change(13, 0);
    EXPECT_EQ(key_events(TASK_PERS), (Events{"0:002:1", "0:002:0", "0:001:1"}));
}

TEST_F(UisvcKeysTest, OnTheHaltScreenKeyEventsGoToTheEngineItself) {
    ui_mode_set_for_tests(UISVC_UI_MODE_HALT);
    change(5, 0);
    EXPECT_EQ(key_events(TASK_UIMMI_ENGINE), (Events{"1:008:1"}));
    EXPECT_TRUE(key_events(TASK_PERS).empty());
}

TEST_F(UisvcKeysTest, KeyInventoryIsAnsweredToTheAskerAndReportsMarkRemoteKeys) {
    ui_sinks::send(TASK_PERS, UIMSG_KEY_QUERY, {8, 4, 7, 2});  // only to have the bytes
    kernel_run_until_blocked();
    const ui_sinks::Bytes query = ui_sinks::taken(TASK_PERS)[0];
    ui_sinks::clear_all();
    in_engine([&] { uisvc_on_key_query(as_msg(query)); });
    ASSERT_EQ(ui_sinks::ids(TASK_PERS), (std::vector<MessageId>{UIMSG_KEY_REPORT}));
    const ui_sinks::Bytes &a = ui_sinks::taken(TASK_PERS)[0];
    const u8 own = board_local_platform();
    EXPECT_EQ((ui_sinks::Bytes{a[8], a[9], a[10], a[11]}), (ui_sinks::Bytes{7, 2, own, 0}));
    // This board fits keys 1..23, 26 and 27.
    EXPECT_EQ(uimsg_u16(as_msg(a), UIMSG_KEY_REPORT_MASK2), 0x3F);
    EXPECT_EQ(uimsg_u16(as_msg(a), UIMSG_KEY_REPORT_MASK1), 0xFFF);
    EXPECT_EQ(uimsg_u16(as_msg(a), UIMSG_KEY_REPORT_MASK0), 0x19F);
    EXPECT_EQ(a[UIMSG_KEY_REPORT_HAS_KEYS], UISVC_KEY_ANSWER_HAS_KEYS);

    // A remote head's report: bits 0x200 and 0x400 of group 0 are keys 28 and 29; bits that name
    // no key are skipped.
    ui_sinks::Bytes report(UIMSG_KEY_REPORT_BYTES, 0);
    report[0] = UIMSG_KEY_REPORT_BYTES;
    uimsg_put16(report.data() + 2, UIMSG_KEY_REPORT);
    uimsg_put16(report.data() + UIMSG_KEY_REPORT_MASK0, 0x0600 | 0x8000);
    uimsg_put16(report.data() + UIMSG_KEY_REPORT_MASK2, 0x0040);
    EXPECT_EQ(uisvc_key_flags(28), 0u);
    in_engine([&] { uisvc_on_key_report(as_msg(report)); });
    EXPECT_EQ(uisvc_key_flags(28), u32{PANEL_KEY_REMOTE});
    EXPECT_EQ(uisvc_key_flags(29), u32{PANEL_KEY_REMOTE});
    EXPECT_EQ(uisvc_key_flags(27), u32{PANEL_KEY_LOCAL});
    EXPECT_EQ(uisvc_key_flags(20), u32{PANEL_KEY_LOCAL});
}

TEST_F(UisvcKeysTest, KeypadBacklightStepsAreClampedToTheTable) {
    const u8 curve[UISVC_KEYPAD_STEPS] = {1, 2, 3, 4};
    in_engine([&] { uimsg_send_keypad_curve(curve); });
    ASSERT_EQ(ui_sinks::taken(TASK_PERS).size(), 1u);
    const ui_sinks::Bytes table = ui_sinks::taken(TASK_PERS)[0];
    in_engine([&] { uisvc_on_keypad_curve(as_msg(table)); });
    struct Case {
        u32 step;
        u8 level;
        bool recorded;
    };
    for (const Case c : {Case{0, 1, false}, Case{2, 3, false}, Case{3, 4, false},
                         Case{4, 4, true}, Case{255, 4, true}}) {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        evlog_test_clear();
        board_regs_model_keypad_level();
        in_engine([&] { uisvc_set_keypad_backlight(c.step); });
        EXPECT_EQ(board_regs_model_keypad_level(), c.level);
        EXPECT_EQ(evlog_test_seen(UISVC_KEYS_EVLOG_BACKLIGHT_STEP), c.recorded);
    }
    // The keypad control does the same for a remote head's step.
    ui_sinks::Bytes control(UIMSG_KEYPAD_CONTROL_BYTES, 0);
    control[0] = UIMSG_KEYPAD_CONTROL_BYTES;
    uimsg_put16(control.data() + 2, UIMSG_KEYPAD_CONTROL);
    control[UIMSG_KEYPAD_OP] = UISVC_KEYPAD_OP_BACKLIGHT;
    control[UIMSG_KEYPAD_VALUE] = 1;
    in_engine([&] { uisvc_on_keypad_control(as_msg(control)); });
    EXPECT_EQ(board_regs_model_keypad_level(), 2);
}

TEST_F(UisvcKeysTest, TheStartUpExchangeAsksInOrderFromTheOwnNode) {
    in_engine([] { uisvc_link_send_startup_queries(); });
    EXPECT_EQ(ui_sinks::ids(TASK_PERS),
              (std::vector<MessageId>{UIMSG_DISPLAY_QUERY, UIMSG_LED_QUERY, UIMSG_KEY_QUERY,
                                      UIMSG_SELECTOR_QUERY, UIMSG_BACKLIGHT_CURVE, UIMSG_LED_CURVE,
                                      UIMSG_KEYPAD_CURVE}));
    const u8 own = board_local_platform();
    for (const ui_sinks::Bytes &m : ui_sinks::taken(TASK_PERS)) {
        EXPECT_EQ((ui_sinks::Bytes{m[8], m[9], m[10], m[11]}), (ui_sinks::Bytes{own, 0, own, 0}));
    }
    const auto &q = ui_sinks::taken(TASK_PERS);
    EXPECT_EQ(q[0][12], UISVC_DISPLAY_LEVEL_DEFAULT);  // database 2 closed
    // The keypad table: database 2 closed counts as the bright tables.
    EXPECT_EQ((ui_sinks::Bytes(q[6].begin() + 12, q[6].begin() + 17)),
              (ui_sinks::Bytes{4, 0x00, 0x19, 0x80, 0xFF}));
}

}  // namespace
