// tests/lines/ioline_func_test.cpp: the accessory lines' input functions over the default
// configuration with the wired board's inputs (ioline_fixture.h): a GPIO change becomes 0x2003
// in PERS and then its function's action, the radio-inhibit gating holds actions back, the
// emergency hold, the timed input's release delay and the simulated line change from the user
// interface; the default configuration alone fits this board.
#include "tests/lines/ioline_fixture.h"

namespace {

using iolinetest::Msg;

struct ActionCase {
    const char *name;
    u32 gpio;
    u32 function;
    u16 p1;
    MessageId action;  // the action's message (to PERS, or to CP for 0x1831)
    bool to_cp;
};

// Every input function the wired configuration assigns beside the emergency input, with the
// message its action sends when the line goes active.
const ActionCase kActions[] = {
    {"forward_3", iolinetest::GPIO_LINE12, 3, 7, IOLINE_MSG_FORWARD, false},
    {"report_9", iolinetest::GPIO_LINE6, 9, 2, IOLINE_MSG_REPORT, false},
    {"timed_18", iolinetest::GPIO_LINE7, 18, 0, IOLINE_MSG_TIMED_INPUT, false},
    {"status_input_2", iolinetest::GPIO_LINE8, 2, 0, IOLINE_MSG_STATUS_INPUT2, false},
    {"call_control_31", iolinetest::GPIO_LINE11, 31, 0, IOLINE_MSG_CP_31, true},
};

class IolineActions : public IolineFixture, public testing::WithParamInterface<ActionCase> {};

TEST_P(IolineActions, AGpioChangeBecomes0x2003AndThenItsAction) {
    const ActionCase &c = GetParam();
    start_lines();
    edge(c.gpio, true);

    const auto events = pers_with(IOLINE_MSG_LINE_EVENT);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].u32_at(8), c.function);
    EXPECT_EQ(events[0].u8_at(12), 1);
    EXPECT_EQ(events[0].u16_at(14), c.p1);

    const auto actions = c.to_cp ? cp_with(c.action) : pers_with(c.action);
    ASSERT_EQ(actions.size(), 1u);
    // The action comes after the line event, then a status refresh of kind 1.
    const auto refresh = pers_with(0x1C04);
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(refresh[0].u32_at(12), 1u);
}

INSTANTIATE_TEST_SUITE_P(WiredConfiguration, IolineActions, testing::ValuesIn(kActions),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(IolineFixture, ActionMessagesCarryTheirLayouts) {
    start_lines();
    edge(iolinetest::GPIO_LINE12, true);   // function 3, p1 7
    edge(iolinetest::GPIO_LINE6, true);   // function 9, p1 2
    edge(iolinetest::GPIO_LINE7, true);   // timed input 1
    edge(iolinetest::GPIO_LINE11, true);  // function 31

    const Msg fwd = pers_with(IOLINE_MSG_FORWARD).at(0);
    EXPECT_EQ(fwd.bytes.size(), 20u);
    EXPECT_EQ(fwd.u32_at(8), 3u);
    EXPECT_EQ(fwd.u8_at(12), 1);
    EXPECT_EQ(fwd.u16_at(14), 7);

    const Msg rep = pers_with(IOLINE_MSG_REPORT).at(0);
    EXPECT_EQ(rep.u8_at(8), 6);
    EXPECT_EQ(rep.u8_at(9), 1);
    EXPECT_EQ(rep.u32_at(12), 9u);
    EXPECT_EQ(rep.u8_at(16), 1);
    EXPECT_EQ(rep.u16_at(18), 2);

    const Msg timed = pers_with(IOLINE_MSG_TIMED_INPUT).at(0);
    EXPECT_EQ(timed.u32_at(12), 0u) << "active";
    EXPECT_EQ(timed.u32_at(16), 1u) << "input id 1";

    const Msg cp = cp_with(IOLINE_MSG_CP_31).at(0);
    EXPECT_EQ(cp.u8_at(8), 6);
    EXPECT_EQ(cp.u8_at(9), 0);
    EXPECT_EQ(cp.u8_at(12), 1);
    const Msg call = pers_with(IOLINE_MSG_CALL_STATE).at(0);
    EXPECT_EQ(call.u32_at(12), 1u);
    EXPECT_EQ(call.u8_at(16), 1);
}

TEST_F(IolineFixture, TheWiredConfigurationAssignsItsLines) {
    start_lines();
    EXPECT_TRUE(ioline_emergency_configured());
    EXPECT_TRUE(ioline_func2_configured());
    EXPECT_FALSE(ioline_func1_configured());
    EXPECT_EQ(ioline_assignment_for_tests(22).function, 4u);
    EXPECT_EQ(ioline_assignment_for_tests(25).p2, 300);
    u32 line = 0;
    EXPECT_EQ(ioline_output_line(25, &line), 1u);
    EXPECT_EQ(line, 9u);
    EXPECT_EQ(ioline_output_latched(14), 1u);
    EXPECT_EQ(ioline_mode_for_tests(5), IOLINE_MODE_MONITORED);
    EXPECT_EQ(ioline_mode_for_tests(9), IOLINE_MODE_OUTPUT);
}

TEST_F(IolineFixture, OnThisBoardOnlyTheWiredLinesAreAssigned) {
    board_description_use_for_tests(nullptr);  // this board: only lines 4 and 5 are free inputs
    start_lines();
    EXPECT_TRUE(ioline_emergency_configured());
    EXPECT_FALSE(ioline_func2_configured());
    EXPECT_EQ(ioline_assignment_for_tests(23).enabled, 1);
    EXPECT_EQ(ioline_assignment_for_tests(24).enabled, 0);
    EXPECT_TRUE(recorded(IOLINE_EVLOG_CFG_LINE));
}

TEST_F(IolineFixture, TheDefaultConfigurationFitsThisBoard) {
    board_description_use_for_tests(nullptr);
    config_ = iolinetest::default_config();
    evlog_test_clear();
    start_lines();
    EXPECT_FALSE(recorded(IOLINE_EVLOG_CFG_LINE));
    EXPECT_TRUE(ioline_emergency_configured());
    EXPECT_EQ(ioline_mode_for_tests(4), IOLINE_MODE_MONITORED);
    for (u32 i = 0; i < config_.line_count; ++i) {
        SCOPED_TRACE(config_.lines[i].id);
        EXPECT_EQ(ioline_assignment_for_tests(config_.lines[i].id).enabled, 1);
    }
}

struct GateCase {
    const char *name;
    bool active;
    bool permanent;
    bool forward_acts;  // function 3
    bool report_acts;   // function 9
    bool status_acts;   // function 2
};
const GateCase kGates[] = {
    {"not_inhibited", false, false, true, true, true},
    {"inhibited", true, true, false, false, true},
    {"inhibit_active_only", true, false, false, true, true},
    // (A permanent inhibit is always an active one: there is no "permanent only" state.)
};

class IolineGate : public IolineFixture, public testing::WithParamInterface<GateCase> {};

TEST_P(IolineGate, TheInhibitStateHoldsActionsBack) {
    const GateCase &c = GetParam();
    start_lines();
    feat_inhibit_set_for_tests(c.active, c.permanent);
    edge(iolinetest::GPIO_LINE12, true);
    edge(iolinetest::GPIO_LINE6, true);
    edge(iolinetest::GPIO_LINE8, true);
    EXPECT_EQ(pers_with(IOLINE_MSG_LINE_EVENT).size(), 3u) << "line events always reach PERS";
    EXPECT_EQ(pers_with(IOLINE_MSG_FORWARD).size(), c.forward_acts ? 1u : 0u);
    EXPECT_EQ(pers_with(IOLINE_MSG_REPORT).size(), c.report_acts ? 1u : 0u);
    EXPECT_EQ(pers_with(IOLINE_MSG_STATUS_INPUT2).size(), c.status_acts ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Inhibit, IolineGate, testing::ValuesIn(kGates),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(IolineFixture, EmergencyIsReportedAfterHeldFor500msAndNotWhenReleasedEarlier) {
    start_lines();
    edge(iolinetest::GPIO_LINE4, true);
    advance_ms(300);
    edge(iolinetest::GPIO_LINE4, false);
    advance_ms(1000);
    EXPECT_TRUE(pers_with(IOLINE_MSG_EMERGENCY).empty());

    edge(iolinetest::GPIO_LINE4, true);
    advance_ms(600);
    const auto em = pers_with(IOLINE_MSG_EMERGENCY);
    ASSERT_EQ(em.size(), 1u);
    EXPECT_EQ(em[0].u32_at(12), 0u) << "mode 0, parameter 2 is 1: a press raises, nothing latched";
    EXPECT_EQ(ioline_get_reported_state(), 1u);
    EXPECT_TRUE(ioline_emergency_line_active());
}

TEST_F(IolineFixture, EmergencyIsHeldBackWhileInhibited) {
    start_lines();
    feat_inhibit_set_for_tests(true, false);
    edge(iolinetest::GPIO_LINE4, true);
    advance_ms(1000);
    EXPECT_TRUE(pers_with(IOLINE_MSG_EMERGENCY).empty());
}

TEST_F(IolineFixture, TimedInputPressedAgainWithinItsReleaseDelaySendsNoRelease) {
    start_lines();
    edge(iolinetest::GPIO_LINE7, true);
    advance_ms(100);
    edge(iolinetest::GPIO_LINE7, false);
    advance_ms(100);
    edge(iolinetest::GPIO_LINE7, true);
    advance_ms(1000);
    auto timed = pers_with(IOLINE_MSG_TIMED_INPUT);
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].u32_at(12), 0u);

    edge(iolinetest::GPIO_LINE7, false);
    advance_ms(200);
    EXPECT_EQ(pers_with(IOLINE_MSG_TIMED_INPUT).size(), 1u) << "still within 300 ms";
    advance_ms(200);
    timed = pers_with(IOLINE_MSG_TIMED_INPUT);
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[1].u32_at(12), 1u) << "released";
}

TEST_F(IolineFixture, SimulatedLineChangeActsLikeTheLine) {
    start_lines();
    send_pers(IOLINE_MSG_SIMULATE, {{12, 30}, {16, 1}});
    const auto events = pers_with(IOLINE_MSG_LINE_EVENT);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].u32_at(8), 3u);
    EXPECT_EQ(pers_with(IOLINE_MSG_FORWARD).size(), 1u);
    EXPECT_EQ(ioline_change_count(30), 1u);
}

TEST_F(IolineFixture, SimulatedLineChangeWithABadIdIsDroppedNotFatal) {
    start_lines();
    for (u32 id : {0u, 17u, 40u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        evlog_test_clear();
        send_pers(IOLINE_MSG_SIMULATE, {{12, id}, {16, 1}});
        EXPECT_TRUE(recorded(IOLINE_EVLOG_SIMULATE_ID));
    }
    EXPECT_TRUE(pers_with(IOLINE_MSG_LINE_EVENT).empty());
    // The module still works.
    send_pers(IOLINE_MSG_SIMULATE, {{12, 24}, {16, 1}});
    EXPECT_EQ(pers_with(IOLINE_MSG_REPORT).size(), 1u);
}

}  // namespace

// The emergency input held at start is the radio's emergency state that the start report carries
// on to the panel (0 an emergency, 1 a silent one, 2 none, after the start report's mapping of
// 3 and 4 to 0 and 1): the line's mode decides the plain or silent form.
struct StartCase {
    const char *name;
    bool held;
    u16 mode;
    u32 state;
    u32 latched;
};
const StartCase kStartCases[] = {
    {"released", false, 0, 2, 0},
    {"held_mode_0_an_emergency", true, 0, 0, 1},
    {"held_mode_1_a_silent_emergency", true, 1, 4, 1},
    {"held_mode_2_none", true, 2, 2, 1},
};
class IolineStart : public IolineFixture, public testing::WithParamInterface<StartCase> {};

TEST_P(IolineStart, TheEmergencyInputHeldAtStartGivesTheStartState) {
    const StartCase &c = GetParam();
    for (u32 i = 0; i < config_.line_count; ++i) {
        if (config_.lines[i].function == 4) {
            config_.lines[i].p1 = c.mode;
        }
    }
    gpio_model_set_input(iolinetest::GPIO_LINE4, c.held);
    start_lines();
    EXPECT_EQ(ioline_emergency_state(), c.state);
    EXPECT_EQ(ioline_get_reported_state(), c.latched);
}
INSTANTIATE_TEST_SUITE_P(Start, IolineStart, testing::ValuesIn(kStartCases),
                         [](const auto &p) { return std::string(p.param.name); });
