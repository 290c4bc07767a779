// tests/ui/engine/ui_emerg_test.cpp: the engine's emergency state from the emergency status
// message 0x1C89: the state moves by command (a silent emergency is never turned into a plain one
// without the start-up preset), the current head's alerts and lamp, the end alerts, the restart at
// the end of a silent emergency, the heads' confirmation of commands 4 and 5 with its 500 ms check,
// and the power key's two holds.
#include "ui/engine/ui_emerg.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "board/platform_table.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head_state.h"
#include "ui/engine/uimsg_head.h"

namespace {
std::vector<std::pair<u8, u32>> g_events;  // (start, code)
std::vector<u32> g_notices;
int g_powerdowns = 0;
int g_presentations = 0;
}  // namespace

extern "C" {
void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
void __wrap__Z11sys_restartv() { std::_Exit(42); }
void __wrap__Z18ui_enter_powerdownv() { ++g_powerdowns; }
u32 __wrap__Z25ui_power_off_presentationv() { return static_cast<u32>(++g_presentations); }
void __wrap__Z22scr_dual_display_startv() {}
}

namespace {

constexpr u8 kNode8 = 8;
constexpr u8 kNode7 = 7;
constexpr u32 kLampEmergency = 12;

class UiEmergTest : public UiEngineTest {
  protected:
    void SetUp() override {
        ui_emerg_reset_for_tests();  // before the engine starts: the last test may have left one
        ui_events_group_open(0);
        UiEngineTest::SetUp();
        g_events.clear();
        g_notices.clear();
        g_powerdowns = 0;
        g_presentations = 0;
    }
    static void attach(u8 node) {
        ui_head_attach(board_platform_slot(node), 0, 1);
        run();
    }
    // 0x1C89 from a head: command, alert offset, param, end kind, icon flag.
    static void status(u8 from, u32 command, u8 offset = 0, u8 param = 0, u32 end_kind = 0,
                       u8 icon = 0) {
        UiMessageBuf<uimsg_1c89::BYTES> m(uimsg_1c89::ID);
        m.address(board_local_platform(), 0, from, 0);
        m.put32(uimsg_1c89::COMMAND, command);
        m.put8(uimsg_1c89::ALERT_OFFSET, offset);
        m.put8(uimsg_1c89::PARAM, param);
        m.put32(uimsg_1c89::END_KIND, end_kind);
        m.put8(uimsg_1c89::ICON_FLAG, icon);
        ui_emerg_status_message(m.msg());
        run();
    }
    static u32 command_of(u8 node) {
        u8 index = 0;
        EXPECT_EQ(ui_head_from_node(node, &index), 1);
        return ui_hs_record(index)->emerg_command;
    }
    static std::vector<u32> requests() {  // 0x1C88 actions
        std::vector<u32> out;
        for (const Bytes &m : sent(pers_, 0x1C88)) {
            out.push_back(be32(m, 12));
        }
        return out;
    }
};

TEST_F(UiEmergTest, CommandsMoveTheStateAsTheRulesSay) {
    struct Step {
        u32 command;
        u8 icon;
    };
    const struct {
        const char *name;
        u32 preset;  // 99: none
        std::vector<Step> steps;
        u32 state;
        u8 icon;
        u8 group_open;
    } cases[] = {
        {"plain", 99, {{0, 1}}, UI_EMERG_ON, 1, 1},
        {"silent", 99, {{1, 1}}, UI_EMERG_SILENT, 1, 0},
        {"plain then silent keeps the icon and the group", 99, {{0, 0}, {1, 1}}, UI_EMERG_SILENT,
         0, 1},
        {"silent is never made plain", 99, {{1, 0}, {0, 1}}, UI_EMERG_SILENT, 0, 0},
        {"the preset lets command 0 apply", 1, {{0, 1}}, UI_EMERG_ON, 1, 1},
        {"the preset lets command 1 apply", 0, {{1, 1}}, UI_EMERG_SILENT, 1, 0},
        {"unknown commands are ignored", 99, {{3, 1}, {6, 1}, {13, 1}, {19, 1}}, UI_EMERG_NONE, 0,
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ui_emerg_reset_for_tests();
        ui_events_group_open(0);
        if (c.preset != 99) {
            ui_emerg_preset_set(c.preset);
        }
        for (const Step &s : c.steps) {
            status(kNode8, s.command, 0, 0, 0, s.icon);
        }
        EXPECT_EQ(ui_emerg_state_get(), c.state);
        EXPECT_EQ(ui_emerg_icon_flag_get(), c.icon);
        EXPECT_EQ(ui_events_group_is_open(), c.group_open);
        EXPECT_EQ(ui_emerg_active(), c.state != UI_EMERG_NONE ? 1 : 0);
    }
}

TEST_F(UiEmergTest, APlainEmergencyAlertsTheCurrentHeadAndItsEndAlertFollowsTheEndKind) {
    attach(kNode8);
    for (const auto &[end_kind, end_event] : {std::pair<u32, u32>{0, 110}, {2, 112}}) {
        SCOPED_TRACE(end_kind);
        g_events.clear();
        status(kNode8, 0, 2, 0, 0, 1);
        EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, 109}, {1, 106}}));
        EXPECT_EQ(ui_lamp_is_on(kLampEmergency, kNode8), 1);
        EXPECT_EQ(command_of(kNode8), 0u);
        g_events.clear();
        status(kNode8, 2, 2, 0, end_kind);
        EXPECT_EQ(g_events, (std::vector<std::pair<u8, u32>>{{1, end_event}, {1, 106}}));
        EXPECT_EQ(ui_lamp_is_on(kLampEmergency, kNode8), 0);
        EXPECT_EQ(command_of(kNode8), 2u);
        EXPECT_EQ(ui_emerg_active(), 0);
        EXPECT_EQ(ui_events_enabled(), 1);
    }
    // An alert offset beyond 3 and an unknown head: the state moves, nothing sounds.
    g_events.clear();
    status(kNode7, 0, 4);
    EXPECT_EQ(ui_emerg_state_get(), UI_EMERG_ON);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(UiEmergTest, TheEndOfASilentEmergencyRestartsTheRadioWithoutAnEndAlert) {
    attach(kNode8);
    status(kNode8, 1);
    EXPECT_EXIT(
        {
            status(kNode8, 2);
            std::_Exit(g_events.empty() ? 0 : 1);  // not reached: the restart comes first
        },
        testing::ExitedWithCode(42), "");
}

TEST_F(UiEmergTest, EveryHeadMustConfirmTheEndOrTheCheckResetsThemAfter500Ms) {
    attach(kNode8);
    attach(kNode7);
    // One head of two confirms: it is told to hold, and 500 ms later with no emergency both
    // heads' commands are reset and notice 47 shows.
    status(kNode7, 5);
    const auto told = sent(pers_, UIMSG_HEAD_STATE);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0][8], kNode7);
    EXPECT_EQ(be32(told[0], 12), 1u);
    EXPECT_EQ(be16(told[0], 16), 1u);
    EXPECT_EQ(command_of(kNode7), 5u);
    advance_ms(480);
    run();
    EXPECT_TRUE(g_notices.empty());
    advance_ms(40);
    run();
    EXPECT_EQ(g_notices, std::vector<u32>{47});
    EXPECT_EQ(command_of(kNode7), 2u);
    EXPECT_EQ(command_of(kNode8), 2u);

    // Both confirm: the emergency is cleared at once, with notice 1037 for command 5.
    g_notices.clear();
    status(kNode8, 0);
    status(kNode8, 4);
    EXPECT_EQ(ui_emerg_active(), 1);
    status(kNode7, 5);
    EXPECT_EQ(ui_emerg_active(), 0);
    EXPECT_EQ(g_notices, std::vector<u32>{1037});
    advance_ms(600);
    run();
    EXPECT_EQ(g_notices, std::vector<u32>{1037});  // confirmed: the check adds nothing
}

TEST_F(UiEmergTest, ThePowerKeyFirstHidesTheRadioThenCancelsWhenTheParamAsksForIt) {
    status(kNode8, 0, 0, 1);
    ui_emerg_power_key();
    run();
    const auto looks = sent(pers_, 0x1CC1);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(std::make_pair(be32(looks[0], 12), be32(looks[0], 16)), std::make_pair(15u, 0u));
    EXPECT_EQ(std::make_pair(be32(looks[1], 12), be32(looks[1], 16)), std::make_pair(11u, 1u));
    EXPECT_EQ(g_presentations, 1);
    EXPECT_TRUE(requests().empty());
    ui_emerg_power_key();
    run();
    EXPECT_EQ(requests(), std::vector<u32>{UI_EMERG_REQUEST_CANCEL});
    EXPECT_EQ(g_powerdowns, 0);

    // Without the param the hold cancels and powers down.
    pers_.clear();
    ui_emerg_reset_for_tests();
    status(kNode8, 0);
    ui_emerg_power_key();
    run();
    EXPECT_EQ(requests(), std::vector<u32>{UI_EMERG_REQUEST_CANCEL});
    EXPECT_EQ(g_powerdowns, 1);
}

}  // namespace
