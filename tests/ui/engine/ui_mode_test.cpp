// tests/ui/engine/ui_mode_test.cpp: the mode table's switching rules, and the common operations
// in the engine's own table: the start-up report and the operating state take the engine through
// modes 0, 2 and 4 with their leave and enter; restart, halt and power-state requests only from
// the own node or a registered head; the halt's reason, text and restart; key-24 reports and the
// refusal beep; the link and notice messages of the base operation; the suspension's reasons.
#include <string>
#include <vector>

#include "board/platform.h"
#include "board/platform_table.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_notice_texts.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_halt.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Switching, with a table of recording operations.

std::vector<std::string> g_trace;
template <u32 M>
void enter_op() {
    g_trace.push_back("enter " + std::to_string(M));
    if (M == 5) {
        ui_set_mode(6, 0);  // falls through, as the unlock mode does
    }
}
template <u32 M>
void leave_op() {
    g_trace.push_back("leave " + std::to_string(M));
}
template <u32 M>
constexpr UiModeRow row() {
    return {enter_op<M>, leave_op<M>, nullptr, nullptr};
}
constexpr UiModeRow kTraceTable[UI_MODE_COUNT] = {
    row<0>(), row<1>(), row<2>(), row<3>(), row<4>(),  row<5>(),  row<6>(),
    row<7>(), row<8>(), row<9>(), row<10>(), row<11>(), row<12>(), row<13>(),
};

class UiModeSwitch : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_mode_table_override(kTraceTable);
        g_trace.clear();
    }
    void TearDown() override { ui_mode_table_override(nullptr); }
};

TEST_F(UiModeSwitch, LeaveAndEnterRunByTheRules) {
    ui_set_mode(0, 0);
    EXPECT_TRUE(g_trace.empty()) << "the current mode: neither leave nor enter";
    ui_set_mode(4, 0);
    ui_set_mode(5, 0);  // its enter switches on to 6: the inner switch leaves 5
    EXPECT_EQ(g_trace, (std::vector<std::string>{"leave 0", "enter 4", "leave 4", "enter 5",
                                                 "leave 5", "enter 6"}));
    EXPECT_EQ(ui_get_mode(), 6u);
    g_trace.clear();
    ui_set_mode(12, 1);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"enter 12"})) << "skip_leave: no leave of 6";

    EXPECT_EQ(ui_inhibit_a_allows(0), 1u);
    ui_inhibit_a_set(0x05);
    EXPECT_EQ(ui_inhibit_a_allows(0x02), 1u);
    EXPECT_EQ(ui_inhibit_a_allows(0x04), 0u);
    EXPECT_EQ(ui_inhibit_b_allows(0x04), 1u) << "the masks are apart";
    ui_inhibit_a_clear(0x04);
    EXPECT_EQ(ui_inhibit_a_allows(0x04), 1u);
}

// ---------------------------------------------------------------------------------------------
// The engine's own table.

class UiEngineModes : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        // The halt mode's screen asks for the display poll when the system is idle.
        task_create(TASK_BUSY_BEE, [](TaskMessage *) {});
        task_resume(TASK_BUSY_BEE);
        run();
        task_release(TASK_BUSY_BEE);
        ui_engine_init();
        run();
    }
    // Handled in the engine task, as the engine's mailbox would (the halt's screen asks for work
    // when idle, which comes back to the asking task).
    template <u32 N>
    static void deliver(UiMessageBuf<N> &m) {
        static TaskMessage *pending;
        pending = m.msg();
        msg_post_call(TASK_UIMMI_ENGINE, [](void *) { ui_engine_handle_message(pending); });
        run();
    }
    static void startup_report(u8 node, u32 radio_kind) {
        UiMessageBuf<36> m(0x1C6A);
        m.address(board_local_platform(), 0, node, 0);
        m.put32(12, radio_kind);
        m.put32(16, 2);  // no emergency
        m.put32(28, 1);
        m.put8(32, 1);
        deliver(m);
    }
    static void operating_state(u8 node, u32 state, u32 value = 0, u8 flag = 0) {
        UiMessageBuf<32> m(0x1C6B);
        m.address(board_local_platform(), 0, node, 0);
        m.put32(12, state);
        m.put32(24, value);
        m.put8(28, flag);
        deliver(m);
    }
    static void key(u32 code, u32 kind, u8 node, u8 pressed) {
        KeyEventMessage k{};
        k.head = {sizeof k, UIENG_MSG_KEY_EVENT, MSG_KIND_INLINE};
        k.body.code = code;
        k.body.kind = kind;
        k.body.node = node;
        k.body.extra = pressed;
        ui_engine_handle_message(&k.head);
        run();
    }
};

TEST_F(UiEngineModes, StartUpReportThenOperatingStateGoFromZeroToTwoToFour) {
    const u8 own = board_local_platform();
    EXPECT_EQ(ui_get_mode(), UI_MODE_STARTUP);
    ui_pressed_key_set(9);

    startup_report(own, 0);
    EXPECT_EQ(ui_get_mode(), UI_MODE_START_WAIT);
    EXPECT_EQ(ui_pressed_key(9), 0) << "the start-up mode's leave cleared the pressed keys";
    const auto report = sent(pers_, 0x1C6D);
    ASSERT_EQ(report.size(), 1u) << "the state report before the switch";
    EXPECT_EQ(report[0].size(), 16u);
    u8 index = 0;
    EXPECT_EQ(ui_head_from_node(own, &index), 1) << "the reporting head is registered";

    operating_state(own, 0, 6, 1);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);
    EXPECT_EQ(ui_operating_state_entered_get(), 1);
    EXPECT_EQ(ui_operational_get(), 1);

    // A repeated state 0 stores the values again without entering mode 4 again; later states
    // change nothing.
    operating_state(own, 0, 3, 0);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);
    operating_state(own, 3);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);

    // A second start-up report keeps the first one's parameters and mode.
    startup_report(own, 4);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);
    EXPECT_EQ(sent(pers_, 0x1C6D).size(), 1u);
}

TEST_F(UiEngineModes, RadioKindFourInTheStartUpModeOnlyReportsTheState) {
    startup_report(board_local_platform(), 4);
    EXPECT_EQ(ui_get_mode(), UI_MODE_STARTUP);
    EXPECT_EQ(sent(pers_, 0x1C6D).size(), 1u);
}

TEST_F(UiEngineModes, SystemRequestsComeOnlyFromTheOwnNodeOrARegisteredHead) {
    const u8 own = board_local_platform();
    startup_report(own, 0);
    operating_state(own, 0);
    ASSERT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);

    struct Case {
        MessageId id;
        u8 node;
        u32 value;
        u32 mode_after;  // the mode the request leads to, or the current one when refused
    };
    const Case kCases[] = {
        {0x1C67, 3, 1, UI_MODE_OPERATION_START},   // a foreign node
        {0x1C67, 12, 1, UI_MODE_OPERATION_START},  // no node at all
        {0x1C00, 9, 0, UI_MODE_OPERATION_START},   // a head node, but not registered
        {0x1C02, 3, 0, UI_MODE_OPERATION_START},   // the restart into the boot loader
        {0x1C67, own, 1, UI_MODE_SHUTDOWN},        // the own node: taken
        {0x1C00, own, 0, UI_MODE_HALT},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " from node " << int{c.node});
        evlog_test_clear();
        UiMessageBuf<16> m(c.id);
        m.address(own, 0, c.node, 0);
        m.put32(12, c.value);
        deliver(m);
        EXPECT_EQ(ui_get_mode(), c.mode_after);
        EXPECT_EQ(evlog_test_seen(UI_EVLOG_SYSTEM_REQUEST_REFUSED), c.mode_after ==
                                                                        UI_MODE_OPERATION_START);
    }
}

// The halt: the first reason stays, the screen's text follows it, and the restart timer runs
// unless the halt is the upgrade's.
TEST_F(UiEngineModes, TheHaltKeepsItsFirstReasonAndArmsTheRestart) {
    const u8 own = board_local_platform();
    const auto halt = [own](u32 reason) {
        UiMessageBuf<28> m(0x1C00);
        m.address(own, 0, own, 0);
        m.put32(12, reason);
        m.put8(27, board_platform_type());
        deliver(m);
    };
    halt(0x0306000E);
    ASSERT_EQ(ui_get_mode(), UI_MODE_HALT);
    EXPECT_EQ(ui_halt_reason(), 0x0306000Eu);
    EXPECT_STREQ(scr_halt_text(ui_halt_reason()), "MAC collision");
    EXPECT_EQ(scr_halt_icon_kind(ui_halt_reason()), 4u);
    EXPECT_TRUE(ui_halt_restart_armed()) << "database 1 closed: the restart is on";
    halt(0);
    EXPECT_EQ(ui_halt_reason(), 0x0306000Eu) << "a second halt changes nothing";
    ui_halt_upgrade();
    EXPECT_EQ(ui_halt_reason(), 0x0306000Eu);
    const struct {
        u32 reason;
        const char *text;
        u32 icon;
    } kTexts[] = {{0x03060009, "FW mismatch! Please reload firmware.", 4},
                  {0x0306000C, "No Zazed detected!", 4},
                  {0x10000000, "Upgrade mode", 0},
                  {0, "System Error", 4},
                  {0x12345678, "System Error", 4}};
    for (const auto &t : kTexts) {
        EXPECT_STREQ(scr_halt_text(t.reason), t.text);
        EXPECT_EQ(scr_halt_icon_kind(t.reason), t.icon) << t.text;
    }
}

TEST_F(UiEngineModes, TheUpgradeHaltNeverRestarts) {
    ui_halt_upgrade();
    ASSERT_EQ(ui_get_mode(), UI_MODE_HALT);
    EXPECT_EQ(ui_halt_reason(), SCR_HALT_REASON_UPGRADE);
    EXPECT_FALSE(ui_halt_restart_armed());
}

TEST_F(UiEngineModes, KeyTwentyFourSlotsRefuseNodeTwelveAndAThirdHead) {
    evlog_test_clear();
    EXPECT_EQ(ui_key24_update(1, UIMSG_NODE_NONE), 0u);
    EXPECT_TRUE(evlog_test_seen(UI_EVLOG_KEY24_NO_HEAD));
    EXPECT_EQ(ui_key24_update(1, 7), 1u) << "node 12 left both slots free";
    EXPECT_EQ(ui_key24_update(1, 8), 1u);
    EXPECT_EQ(ui_key24_update(1, 8), 0u) << "no change";
    EXPECT_EQ(ui_key24_is_up(8), 0u);
    EXPECT_EQ(ui_key24_update(0, 8), 1u);
    EXPECT_EQ(ui_key24_is_up(8), 1u);
    EXPECT_EQ(ui_key24_last_up(), 1u);
    evlog_test_clear();
    EXPECT_EQ(ui_key24_update(1, 9), 0u);
    EXPECT_TRUE(evlog_test_seen(UI_EVLOG_KEY24_THIRD_HEAD));
    EXPECT_EQ(ui_key24_is_up(9), 0u);

    // Through the notify operation: a change sends the input report 0x1C71 once.
    ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
    key(24, KEY_EVENT_PRESS, 7, 0);
    key(24, KEY_EVENT_PRESS, 7, 0);
    const auto reports = sent(pers_, 0x1C71);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(be32(reports[0], 12), 4u);
    EXPECT_EQ(reports[0][24], 7);
}

TEST_F(UiEngineModes, AnUnmarkedKeyWithoutAFunctionGivesTheRefusalTone) {
    ui_mode_set_for_tests(UI_MODE_PROGRAMMING);
    ui_events_enable();
    key(5, KEY_EVENT_PRESS, 8, 0);
    const auto tones = sent(pers_, 0x1CA0);
    ASSERT_FALSE(tones.empty());
    EXPECT_EQ(tones[0].size(), 28u);
    EXPECT_EQ(be32(tones[0], 12), 1u) << "an event tone";
    EXPECT_EQ(be32(tones[0], 24), 0u) << "start";
    pers_.clear();
    key(5, KEY_EVENT_PRESS, 8, 1);  // the pressed mark: recorded, no tone
    EXPECT_TRUE(sent(pers_, 0x1CA0).empty());
    EXPECT_EQ(ui_pressed_key(5), 1);
}

TEST(UiModeCommon, HeadIndependentIdsAreTheFixedSet) {
    u32 count = 0;
    for (u32 id = 0x1C00; id <= 0x1FFF; ++id) {
        UiMessageBuf<12> m(static_cast<MessageId>(id));
        count += ui_msg_head_independent(reinterpret_cast<const UiMessage *>(m.b));
    }
    EXPECT_EQ(count, 39u);
    for (MessageId id : {0x1C00, 0x1C04, 0x1C67, 0x1CCF, 0x1D29}) {
        UiMessageBuf<12> m(id);
        EXPECT_EQ(ui_msg_head_independent(reinterpret_cast<const UiMessage *>(m.b)), 1u) << id;
    }
    for (MessageId id : {0x1C05, 0x1C6A, 0x1C7D, 0x1D2A}) {
        UiMessageBuf<12> m(id);
        EXPECT_EQ(ui_msg_head_independent(reinterpret_cast<const UiMessage *>(m.b)), 0u) << id;
    }
}

}  // namespace

// The programming reason record keeps the first record; a later one replaces it only when it
// carries a reason and the stored one is a radio-side reason (origin 1) or an empty report of
// origin 0.
TEST(UiProgReason, ARecordIsReplacedOnlyByTheRules) {
    struct Step {
        u8 slot;
        u32 reason, origin;
        u8 kept_slot;  // the stored record's slot afterwards
    };
    const Step steps[] = {
        {1, 0, 0, 1},   // the first record is always stored
        {2, 0, 1, 1},   // an empty reason never replaces
        {3, 7, 1, 3},   // a reason replaces an empty origin-0 record
        {4, 9, 0, 4},   // a reason replaces a reason of origin 1
        {5, 11, 1, 4},  // a reason of origin 0 stays
        {6, 0, 0, 4},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.slot);
        ui_prog_reason_set(step.slot, step.reason, step.origin);
        EXPECT_EQ(ui_prog_reason_slot(), step.kept_slot);
    }
    EXPECT_EQ(ui_prog_reason_code(), 9u);
    EXPECT_EQ(ui_prog_reason_origin(), 0u);
}

// A head's request for the audio output (0x1CCD) goes to the request table's step that system/
// registers, with the head's node as the source key; without a step it has no effect.
TEST_F(UiEngineModes, AHeadsRequestForTheAudioOutputReachesTheRequestTable) {
    static std::vector<std::pair<u8, u32>> seen;
    seen.clear();
    const u8 own = board_local_platform();
    startup_report(own, 0);
    operating_state(own, 0);
    ASSERT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);

    UiMessageBuf<20> m(0x1CCD);
    m.address(own, 0, own, 0);
    m.put32(12, 4);
    m.put8(16, 1);
    deliver(m);  // no step registered yet
    ui_set_feature_request_handler([](const TaskMessage *message) {
        seen.emplace_back(uimsg_src_node(message), uimsg_u32(message, 12));
    });
    deliver(m);
    ui_set_feature_request_handler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, own);
    EXPECT_EQ(seen[0].second, 4u);
}

// The base operation hands the panel-link and notice messages to their services: a key inventory
// request is answered with the own keys (0x1CA4), the display setting and the notice record are
// kept, and the operation start forgets the display setting.
TEST_F(UiEngineModes, TheBaseOperationHandsLinkAndNoticeMessagesToTheirServices) {
    const u8 own = board_local_platform();
    UiMessageBuf<16> query(0x1CA3);
    query.address(own, 0, own, 0);
    deliver(query);
    EXPECT_EQ(sent(pers_, 0x1CA4).size(), 1u) << "the key inventory request is answered";

    UiMessageBuf<16> setting(0x1C08);
    setting.address(own, 0, own, 0);
    setting.put8(12, 3);
    deliver(setting);
    EXPECT_EQ(uisvc_display_setting_received(), 1);
    EXPECT_EQ(uisvc_display_setting(), 3);

    EXPECT_EQ(uisvc_notice_texts_save(), 0u);
    UiMessageBuf<64> record(0x1D15);
    record.address(own, 0, own, 0);
    deliver(record);
    EXPECT_EQ(uisvc_notice_texts_save(), 1u) << "the notice record arrived";

    startup_report(own, 0);
    operating_state(own, 0);
    ASSERT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);
    EXPECT_EQ(uisvc_display_setting_received(), 0) << "the operation start resets it";
    EXPECT_EQ(uisvc_display_setting(), 0);
}

TEST(UiSuspension, ReasonsComeAndGoByEvent) {
    struct Case {
        std::vector<u32> events;
        u32 reasons;
    };
    const Case cases[] = {
        {{1}, UI_SUSPEND_REASON_A},
        {{6}, UI_SUSPEND_REASON_A},
        {{3}, UI_SUSPEND_REASON_B},
        {{1, 3}, UI_SUSPEND_REASON_A | UI_SUSPEND_REASON_B},
        {{1, 3, 2}, 0},
        {{6, 5}, 0},
        {{3, 0, 4, 7, 8, 9}, UI_SUSPEND_REASON_B},  // events without a reason change nothing
        {{1, 10, 0xFFFFFFFFu}, UI_SUSPEND_REASON_A},  // above 9: ignored
    };
    for (const Case &c : cases) {
        ui_suspend_event(2);  // no reason left from the last case
        ASSERT_EQ(ui_suspended(), 0);
        for (u32 e : c.events) {
            ui_suspend_event(e);
        }
        EXPECT_EQ(ui_suspend_reasons(), c.reasons) << c.events.size() << " events";
        EXPECT_EQ(ui_suspended(), c.reasons != 0 ? 1 : 0);
    }
    ui_suspend_event(2);
}
