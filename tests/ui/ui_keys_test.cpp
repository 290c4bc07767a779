// tests/ui/ui_keys_test.cpp: the key-press slots in a stand-in engine task that runs the slots'
// own messages (timer, input change, override) and keeps every event and notice it is sent.
#include <gtest/gtest.h>

#include <functional>

#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/ui_sinks.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_keys.h"

namespace {

void engine_handler(TaskMessage *m) {
    switch (m->id) {
    case UIENG_MSG_KEY_TIMER:
        ui_key_timer_message(m);
        break;
    case UIENG_MSG_INPUT_CHANGE:
        ui_key_from_input(m);
        break;
    case UIENG_MSG_PROGKEY_OVERRIDE:
        ui_progkey_override(m);
        break;
    default:
        break;
    }
}

// What the engine was sent: notices by id, key events as "E<code>:<kind>@<node>" (+"x<extra>").
std::vector<std::string> seen() {
    std::vector<std::string> out;
    for (const ui_sinks::Bytes &m : ui_sinks::taken(TASK_UIMMI_ENGINE)) {
        const MessageId id = ui_sinks::id_of(m);
        if (id == UIENG_MSG_KEY_EVENT || id == UIENG_MSG_KEY24_REMOTE) {
            std::string e = (id == UIENG_MSG_KEY_EVENT ? "E" : "R") +
                            std::to_string(ui_sinks::word_at(m, 8)) + ":" +
                            std::to_string(ui_sinks::word_at(m, 12)) + "@" + std::to_string(m[16]);
            if (m[17] != 0) {
                e += "x" + std::to_string(m[17]);
            }
            out.push_back(e);
        } else if (id == UIENG_MSG_KEY_PRESSED) {
            out.push_back("down");
        } else if (id == UIENG_MSG_KEY_RELEASED) {
            out.push_back("up");
        } else if (id == UIENG_MSG_KEY24_RELEASED) {
            out.push_back("up24");
        } else if (id == UIENG_MSG_KEY_NO_BEHAVIOUR) {
            out.push_back("none");
        }
    }
    return out;
}
using Seen = std::vector<std::string>;

using ui_sinks::in_engine;

class UiKeysTest : public testing::Test {
  protected:
    void SetUp() override {
        ui_sinks::up_once({{TASK_UIMMI_ENGINE, engine_handler}});
        ui_mode_set_for_tests(UI_MODE_NORMAL);  // the operational mode
        in_engine([] { ui_keys_init(); });
        kernel_advance_ms(UI_KEY_WINDOW_MS + 100);  // out of the start-up key window
        ui_sinks::clear_all();
        evlog_test_clear();
    }
    static void report(u32 code, u32 action, u8 node = 8, u8 extra = 0) {
        in_engine([=] { ui_key_input_ext(code, action, extra, node); });
    }
    static void press_for(u32 code, u32 ms, u8 node = 8) {
        report(code, 0, node);
        kernel_advance_ms(ms);
        report(code, 1, node);
    }
};

TEST_F(UiKeysTest, EventSequencesFollowTheKeysBehaviour) {
    struct Case {
        u32 code;
        u32 held_ms;
        Seen want;
    };
    const Case cases[] = {
        {5, 100, {"down", "E5:0@8", "up", "E5:2@8", "E5:1@8"}},
        {5, 800, {"down", "E5:0@8", "E5:3@8", "up", "E5:1@8"}},
        {14, 100, {"down", "E14:0@8", "up", "E14:1@8"}},
        {14, 800, {"down", "E14:0@8", "E14:3@8", "up", "E14:1@8"}},
        {25, 100, {"down", "E25:0@8", "up", "E25:1@8"}},
        {25, 800, {"down", "E25:0@8", "E25:4@8", "up", "E25:1@8"}},
        {28, 800, {"down", "E28:0@8", "up", "E28:1@8"}},
        {24, 100, {"E24:0@8", "up24", "E24:1@8"}},
        // Key 26 never stays down: press and release at once, two notices at the real release.
        {26, 100, {"down", "E26:0@8", "up", "E26:1@8", "up", "up"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.code << " held " << c.held_ms << " ms");
        ui_sinks::clear_all();
        press_for(c.code, c.held_ms);
        EXPECT_EQ(seen(), c.want);
    }
}

TEST_F(UiKeysTest, ABusySlotIgnoresOtherKeysAndOtherNodes) {
    report(7, 0);
    report(3, 0);  // slot 2 is busy with key 7
    report(3, 1);  // and key 3's release is not key 7's
    report(7, 1, 9);  // nor is a release from another node
    EXPECT_EQ(seen(), (Seen{"down", "E7:0@8"}));
    report(7, 1);
    EXPECT_EQ(seen(), (Seen{"down", "E7:0@8", "up", "E7:2@8", "E7:1@8"}));
}

TEST_F(UiKeysTest, KeyTwentyThreeIsOneLatchOwnedByTheNodeThatTookIt) {
    report(23, 0, 7);
    report(23, 0, 9);   // taken already
    report(23, 1, 9);   // not the owner
    EXPECT_EQ(seen(), (Seen{"E23:0@7"}));
    report(23, 1, 7);
    report(23, 1, 9, 5);  // an extra byte always reports
    EXPECT_EQ(seen(), (Seen{"E23:0@7", "E23:1@7", "E23:1@9x5"}));
    EXPECT_FALSE(evlog_test_seen(UI_KEYS_EVLOG_KEY23_NODE12));
    report(23, 0, UI_KEY_NO_NODE);  // recorded, and handled like any node
    EXPECT_TRUE(evlog_test_seen(UI_KEYS_EVLOG_KEY23_NODE12));
    EXPECT_EQ(seen().back(), "E23:0@12");
}

TEST_F(UiKeysTest, BadReportsAreRecordedAndDropped) {
    in_engine([] { ui_key_input(30, 0, 8); });
    EXPECT_TRUE(evlog_test_seen(UI_KEYS_EVLOG_CODE));
    in_engine([] { ui_key_input(5, 2, 8); });
    EXPECT_TRUE(evlog_test_seen(UI_KEYS_EVLOG_ACTION));
    EXPECT_EQ(seen(), Seen{});
    // A timer message while the slot's timer runs again is stale.
    report(5, 0);
    ui_sinks::send(TASK_UIMMI_ENGINE, UIENG_MSG_KEY_TIMER, {2, 0});
    kernel_run_until_blocked();
    EXPECT_EQ(seen(), (Seen{"down", "E5:0@8"}));
}

TEST_F(UiKeysTest, ProgrammableKeysByConfigurationOverrideAndUnconfiguredState) {
    // No function assigned: no event and no "no behaviour" notice.
    press_for(17, 100);
    EXPECT_EQ(seen(), (Seen{"down", "up"}));
    // Overridden: a keypad key.
    ui_sinks::clear_all();
    ui_sinks::send(TASK_UIMMI_ENGINE, UIENG_MSG_PROGKEY_OVERRIDE, {0, 0, 0, 0});
    kernel_run_until_blocked();
    ui_sinks::clear_all();
    press_for(17, 100);
    EXPECT_EQ(seen(), (Seen{"down", "E17:0@8", "up", "E17:2@8", "E17:1@8"}));
    // Not configured: press and release only.
    in_engine([] { ui_progkeys_set_configured(0); });
    ui_sinks::clear_all();
    press_for(19, 800);
    EXPECT_EQ(seen(), (Seen{"down", "E19:0@8", "up", "E19:1@8"}));
}

TEST_F(UiKeysTest, InputLinesMapToKeysOfTheOwnNode) {
    const u8 own = board_local_platform();
    auto input = [](u32 kind, u8 active) {
        ui_sinks::send(TASK_UIMMI_ENGINE, UIENG_MSG_INPUT_CHANGE,
                       {static_cast<u8>(kind), static_cast<u8>(kind >> 8), 0, 0, active}, {}, 16);
        kernel_run_until_blocked();
    };
    const std::string at = "@" + std::to_string(own);
    input(0, 1);
    input(0, 0);
    EXPECT_EQ(seen(), (Seen{"E23:0" + at, "E23:1" + at}));
    ui_sinks::clear_all();
    input(11, 1);  // key 1
    input(11, 0);
    input(31, 1);  // key 14
    input(31, 0);
    input(25, 1);  // no key
    input(40, 1);
    EXPECT_EQ(seen(), (Seen{"down", "E1:0" + at, "up", "E1:2" + at, "E1:1" + at, "down",
                            "E14:0" + at, "up", "E14:1" + at}));
}

TEST(UiKeysWindow, KeyEighteenReleasedInTheStartUpWindowGivesOneExtraRelease) {
    ui_sinks::up_once({{TASK_UIMMI_ENGINE, engine_handler}});
    in_engine([] { ui_keys_init(); });
    in_engine([] { ui_progkeys_set_configured(0); });
    ui_sinks::clear_all();
    in_engine([] { ui_key_input_ext(18, 0, 0, 7); });
    kernel_advance_ms(500);
    in_engine([] { ui_key_input_ext(18, 1, 0, 7); });
    in_engine([] { ui_key_input_ext(18, 0, 0, 7); });
    in_engine([] { ui_key_input_ext(18, 1, 0, 7); });
    EXPECT_EQ(seen(), (Seen{"down", "E18:0@7", "E18:1@7x1", "up", "E18:1@7", "down", "E18:0@7",
                            "up", "E18:1@7"}));
}

}  // namespace
