// tests/ui/engine/ui_start_modes_test.cpp: the start-up, hold and state-2 modes; the start-up
// report's parameters, acknowledgement and product code; the display-mode memory whose NV session
// does not begin; the operation start; the normal mode's key report and key routing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/hal.h"
#include "board/platform_table.h"
#include "runtime/identity.h"
#include "storage/nv_store.h"
#include "tests/support/evlog_seen.h"
#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/ui_engine_ops.h"
#include "ui/screens/scr_keys.h"
#include "ui/screens/scr_layer_ops.h"
#include "ui/engine/ui_engine.h"
#include "ui/engine/ui_event.h"
#include "ui/engine/ui_head.h"
#include "ui/engine/ui_keys.h"
#include "ui/engine/ui_mode_common.h"
#include "ui/engine/ui_modes.h"
#include "ui/engine/ui_params.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uisvc.h"
#include "ui/screens/scr_manager.h"

namespace {

class UiStartModes : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        ui_engine_init();
        run();
        evlog_test_clear();
    }
    template <u32 N>
    static void deliver(UiMessageBuf<N> &m) {
        ui_engine_handle_message(m.msg());
        run();
    }
    static void startup_report(u8 node, u32 radio_kind, u32 ack = 0, u32 display_mode = 0,
                               u32 unlock = 1) {
        UiMessageBuf<36> m(0x1C6A);
        m.address(board_local_platform(), 0, node, 0);
        m.put32(12, radio_kind);
        m.put32(16, 2);  // no emergency
        m.put32(20, display_mode);
        m.put32(24, ack);
        m.put32(28, unlock);
        m.put8(32, 1);
        deliver(m);
    }
    static void key(u32 code, u32 kind, u32 value = 0) {
        KeyEventMessage k{};
        k.head = {sizeof k, UIENG_MSG_KEY_EVENT, MSG_KIND_INLINE};
        k.body.code = code;
        k.body.kind = kind;
        k.body.node = board_local_platform();
        k.body.value = value;
        ui_engine_handle_message(&k.head);
        run();
    }
    // Input 23 as the board reads it: present (its bit clear) or absent (set).
    static void input23(bool present) {
        // The change itself reaches the key-press service as key 23; only what follows counts.
        const HalInputBits bits = {hal_input_bit(23), present ? 0u : hal_input_bit(23)};
        u8 payload[sizeof bits];
        std::memcpy(payload, &bits, sizeof bits);
        hal_input_apply_bits(payload);
    }
    // The ids of the messages the PERS task got, in order.
    static std::vector<MessageId> pers_ids() {
        std::vector<MessageId> out;
        for (const Bytes &m : pers_) {
            out.push_back(host_u16(m, 2));
        }
        return out;
    }
    // Input 23 at the start of operation: absent, it is reported to the radio side once.
    static void start_with_input23(bool present) {
        input23(present);
        run();
        pers_.clear();
        ui_request_mode(2);
        run();
    }
    // The operation start after a start-up report (unlock 0: the head-only start), with key 23 held
    // or not: the first screen's start message, or the radio-event report.
    static void operation_start(u32 unlock, bool key23) {
        startup_report(board_local_platform(), 0, 0, 0, unlock);
        if (key23) {
            ui_pressed_key_set(23);  // after the start of operation cleared the flags
        }
        evlog_test_clear();
        pers_.clear();
        UiMessageBuf<32> state(0x1C6B);
        state.address(board_local_platform(), 0, board_local_platform(), 0);
        deliver(state);
    }
};

// ---------------------------------------------------------------------------------------------
// Start-up mode and the pending-mode request.

TEST_F(UiStartModes, RequestZeroOnlyReportsAndRequestTwoLeavesTheStartUpModeThroughItsStart) {
    ui_events_enable();
    UiPostEvent(1, 6, 0);  // the refusal tone, in mode 0
    run();
    EXPECT_TRUE(sent(pers_, 0x1CA0).empty()) << "an event posted in mode 0 is discarded";

    ui_request_mode(0);
    run();
    EXPECT_EQ(ui_get_mode(), UI_MODE_STARTUP);
    EXPECT_EQ(sent(pers_, 0x1C6D).size(), 1u);
    EXPECT_TRUE(hal_.empty()) << "the start of operation has not run";

    pers_.clear();
    ui_pressed_key_set(9);
    ui_inhibit_a_set(1);
    ui_request_mode(2);
    run();
    EXPECT_EQ(ui_get_mode(), UI_MODE_START_WAIT);
    EXPECT_EQ(ui_pending_mode_get(), 2u);
    ASSERT_FALSE(pers_.empty());
    EXPECT_EQ(pers_ids().front(), 0x1C6D) << "the report goes before the switch";
    EXPECT_EQ(ui_pressed_key(9), 0);
    EXPECT_EQ(ui_inhibit_a_allows(1), 1u);
    ASSERT_EQ(hal_.size(), 2u) << "the auxiliary output's reset, then the volume knob's start";
    EXPECT_EQ(host_u16(hal_[0], 2), 0x8808);
    EXPECT_EQ(hal_[0][8], 0);
    EXPECT_EQ(host_u16(hal_[1], 2), 0x8805);
    EXPECT_EQ(hal_[1][8], 0) << "no database 2: the lowest level 0";
    EXPECT_EQ(hal_[1][9], 26) << "no database 2: the knob's base step 2";
    EXPECT_TRUE(sent(pers_, 0x1CA0).empty())
        << "the settings' events of the start of operation are posted in mode 0: discarded";
}

TEST_F(UiStartModes, InputTwentyThreeAbsentAtTheStartIsReportedAsState1) {
    start_with_input23(false);
    const auto reports = sent(pers_, 0x1CA5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][12], 1) << "state 1";
    EXPECT_EQ(ui_input23_state_get(), 2u) << "reported";
}

TEST_F(UiStartModes, InputTwentyThreePresentAtTheStartIsNotReported) {
    start_with_input23(true);
    EXPECT_TRUE(sent(pers_, 0x1CA5).empty());
    EXPECT_EQ(ui_input23_state_get(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Hold mode.

TEST_F(UiStartModes, HoldModeWithTheDatabaseClosedSendsLevelFiftyAndThePlainColours) {
    ui_mode_set_for_tests(UI_MODE_START_WAIT);
    ui_request_mode(UI_MODE_NORMAL);  // sets the pending mode; the delayed start is off
    run();
    pers_.clear();
    ui_mode_set_for_tests(UI_MODE_START_WAIT);
    ui_set_mode(UI_MODE_HOLD, 0);
    run();
    const std::vector<MessageId> expected = {0x1CB1, 0x1C95, 0x1CA3, 0x1CB6,
                                             0x1D8A, 0x1D8B, 0x1D8C};
    EXPECT_EQ(pers_ids(), expected);
    ASSERT_EQ(pers_.size(), expected.size());
    EXPECT_EQ(pers_[0].size(), 16u);
    EXPECT_EQ(pers_[0][12], 50);
    for (u32 i = 1; i <= 3; ++i) {
        EXPECT_EQ(pers_[i].size(), 12u);
    }
    for (u32 i = 4; i <= 6; ++i) {
        ASSERT_EQ(pers_[i].size(), 20u);
        EXPECT_EQ(Bytes(pers_[i].begin() + 12, pers_[i].begin() + 17),
                  (Bytes{4, 0x00, 0x19, 0x80, 0xFF}));
        EXPECT_EQ(pers_[i][8], board_local_platform());
        EXPECT_EQ(pers_[i][10], board_local_platform());
    }

    // Entering again restarts the one timer; leaving before 500 ms sends no report.
    pers_.clear();
    advance_ms(300);
    run();
    ui_set_mode(UI_MODE_START_WAIT, 0);
    ui_set_mode(UI_MODE_HOLD, 0);
    advance_ms(300);
    run();
    ui_set_mode(UI_MODE_START_WAIT, 0);
    advance_ms(1000);
    run();
    EXPECT_TRUE(sent(pers_, 0x1C6D).empty());
    EXPECT_EQ(ui_get_mode(), UI_MODE_START_WAIT);

    // 500 ms in the hold mode: the report, then the pending mode.
    pers_.clear();
    ui_set_mode(UI_MODE_HOLD, 0);
    advance_ms(499);
    run();
    EXPECT_TRUE(sent(pers_, 0x1C6D).empty());
    advance_ms(20);
    run();
    EXPECT_EQ(sent(pers_, 0x1C6D).size(), 1u);
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL);
}

// ---------------------------------------------------------------------------------------------
// Start-up report.

TEST_F(UiStartModes, StartUpReportsFromTwoHeadsKeepTheFirstParametersAndAcknowledgeOnceAsked) {
    const u8 own = board_local_platform();
    startup_report(own, 2, 1, 2, 0);
    EXPECT_EQ(ui_get_mode(), UI_MODE_START_WAIT);
    EXPECT_EQ(ui_param_radio_kind_get(), 2u);
    EXPECT_EQ(ui_param_display_mode_is_2(), 1u);
    EXPECT_EQ(ui_param_head_only_get(), 1) << "the unlock-allowed field was 0";
    EXPECT_EQ(sent(uilow_, 0x1C07).size(), 1u);

    // The trace of a report from node 8: the state report, the product code to the head and the
    // question for its name.
    const auto ids = pers_ids();
    const auto at = [&](MessageId id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    ASSERT_EQ(sent(pers_, 0x1C6D).size(), 1u);
    const auto name = sent(pers_, 0x1C7C);
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(be32(name[0], 12), 11u);
    const auto code = sent(pers_, 0x1CEB);
    ASSERT_EQ(code.size(), 1u);
    ASSERT_EQ(code[0].size(), 48u);
    EXPECT_EQ(code[0][8], own);
    EXPECT_EQ(code[0][10], own);
    const std::string product = board_product_code();
    EXPECT_EQ(code[0][12], product.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(code[0].data() + 13)), product);
    EXPECT_LT(at(0x1C7C), at(0x1C6D)) << "the head registers first";
    EXPECT_LT(at(0x1C6D), at(0x1CEB)) << "the product code closes the report";

    // A second head with another radio kind and no acknowledge request: registered, sent the
    // product code and acknowledged, but the parameters stay.
    pers_.clear();
    startup_report(7, 4, 0, 0, 1);
    EXPECT_EQ(ui_param_radio_kind_get(), 2u);
    EXPECT_EQ(ui_param_display_mode_is_2(), 1u);
    EXPECT_EQ(ui_param_head_only_get(), 1);
    EXPECT_EQ(sent(uilow_, 0x1C07).size(), 2u) << "once asked, every report is acknowledged";
    u8 index = 0;
    EXPECT_EQ(ui_head_from_node(7, &index), 1);
    const auto code7 = sent(pers_, 0x1CEB);
    ASSERT_EQ(code7.size(), 1u);
    EXPECT_EQ(code7[0][8], 7);
    EXPECT_TRUE(sent(pers_, 0x1C6D).empty());
}

TEST_F(UiStartModes, TheDisplayModeMemoryKeepsItsValueWhenItsNvSessionDoesNotBegin) {
    ASSERT_FALSE(nv_begin()) << "this fixture has no NV store loaded";
    ui_display_mode_memory_set(1);
    EXPECT_TRUE(evlog_test_seen(UI_EVLOG_NV86_NOT_WRITTEN));
    EXPECT_EQ(ui_display_mode_memory_get(), 0) << "the old value is what is shown";

    // Two displays asked for with radio kind 2 but no head that allows them: notice 109, no
    // switch, and the request's display mode kept.
    startup_report(board_local_platform(), 2, 0, 0);
    ui_display_mode_request(2);
    EXPECT_EQ(ui_param_display_mode_is_2(), 1u);
    EXPECT_EQ(ui_dual_display(), 0);
    ui_display_mode_request(7);
    EXPECT_EQ(ui_param_display_mode_is_2(), 0u);
}

// The screen layer remembers the two-display arrangement from its start to the return to one
// display, by either way back; without screens the redraws of the return change nothing else.
TEST_F(UiStartModes, TheScreenLayerRemembersTwoDisplaysUntilTheReturnToOne) {
    EXPECT_EQ(scr_two_displays(), 0u);
    scr_dual_display_start();
    scr_second_display_refresh();
    EXPECT_EQ(scr_two_displays(), 1u);
    scr_single_display();
    EXPECT_EQ(scr_two_displays(), 0u);
    scr_dual_display_start();
    scr_single_display_restart();
    EXPECT_EQ(scr_two_displays(), 0u);
    run();
}

// ---------------------------------------------------------------------------------------------
// Operation start and the normal mode.

TEST_F(UiStartModes, APlainOperationStartWaitsForTheScreensInModeFour) {
    operation_start(1, false);
    EXPECT_EQ(ui_get_mode(), UI_MODE_OPERATION_START);
    EXPECT_TRUE(sent(pers_, 0x1D40).empty()) << "the first screen gets 0x8028 instead";
}

TEST_F(UiStartModes, AHeadOnlyOperationStartSendsTheRadioEventReportAndGoesOnToNormal) {
    operation_start(0, false);
    const auto reports = sent(pers_, 0x1D40);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].size(), 12u);
    EXPECT_EQ(ui_get_mode(), UI_MODE_NORMAL) << "no power-up code: on to the normal mode";
}

TEST_F(UiStartModes, KeyReportsCarryTheRadioKeyOfEachCode) {
    struct Case {
        u32 code;
        u32 kind;
        bool reported;
        u32 radio_key;
        u32 radio_kind;
    };
    const Case kCases[] = {
        {1, 0, true, 11, 0},   {7, 0, true, 17, 0},   {12, 1, true, 22, 1},
        {13, 0, true, 30, 0},  {14, 0, true, 31, 0},  {15, 0, true, 3, 0},
        {18, 1, true, 6, 1},   {20, 0, true, 8, 0},   {21, 0, true, 9, 0},
        {22, 0, true, 10, 0},  {23, 0, true, 0, 0},   {24, 1, true, 1, 1},
        {25, 1, false, 0, 0},  {25, 4, true, 2, 3},   {26, 0, false, 0, 0},
        {27, 0, false, 0, 0},  {28, 0, true, 32, 0},  {29, 1, true, 33, 1},
        {0, 0, false, 0, 0},   {16, 2, true, 4, 2},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "key " << c.code << " kind " << c.kind);
        pers_.clear();
        KeyEventBody body{};
        body.code = c.code;
        body.kind = c.kind;
        ui_send_key_report(&body);
        run();
        const auto reports = sent(pers_, 0x1CD0);
        if (!c.reported) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_EQ(reports[0].size(), 20u);
        EXPECT_EQ(reports[0][8], board_local_platform());
        EXPECT_EQ(reports[0][10], board_local_platform());
        EXPECT_EQ(be32(reports[0], 12), c.radio_kind);
        EXPECT_EQ(be32(reports[0], 16), c.radio_key);
    }
}

TEST_F(UiStartModes, NormalModeReportsKeySevenAndHoldsTheRepeatKeyWithOneBeep) {
    startup_report(board_local_platform(), 0);
    ui_events_enable();
    ui_set_mode(UI_MODE_NORMAL, 0);
    run();
    pers_.clear();

    key(7, KEY_EVENT_PRESS);
    const auto sevens = sent(pers_, 0x1CD0);
    ASSERT_EQ(sevens.size(), 1u);
    EXPECT_EQ(be32(sevens[0], 12), 0u);
    EXPECT_EQ(be32(sevens[0], 16), 17u);

    pers_.clear();
    key(28, KEY_EVENT_PRESS);
    EXPECT_EQ(ui_normal_auto_repeat_mark(), 1);
    EXPECT_EQ(sent(pers_, 0x1CA0).size(), 1u) << "the acceptance beep";
    key(28, KEY_EVENT_HOLD);  // reported, but kinds above 1 do nothing more
    EXPECT_EQ(ui_normal_auto_repeat_mark(), 1);
    key(28, KEY_EVENT_RELEASE);
    EXPECT_EQ(ui_normal_auto_repeat_mark(), 0);
    EXPECT_EQ(sent(pers_, 0x1CD0).size(), 3u);

    // A key with the pressed mark is only recorded; a key without a function gets the refusal.
    pers_.clear();
    KeyEventMessage marked{};
    marked.head = {sizeof marked, UIENG_MSG_KEY_EVENT, MSG_KIND_INLINE};
    marked.body.code = 7;
    marked.body.extra = 1;
    ui_engine_handle_message(&marked.head);
    run();
    EXPECT_TRUE(pers_.empty());
    key(25, KEY_EVENT_RELEASE);
    EXPECT_TRUE(sent(pers_, 0x1CD0).empty()) << "key 25 only with its long hold";
}

}  // namespace

// Key 23 tells the key-23 service which head holds it, and nobody once released; its route
// refresh (activity sub-event 5) sends the HAL task nothing: the HAL's table has no routing
// message, and any other id would be recorded there as a fault.
TEST_F(UiStartModes, KeyTwentyThreeRecordsItsHolderAndItsRouteRefreshSendsTheHalNothing) {
    operation_start(1, false);
    key(23, KEY_EVENT_PRESS);
    EXPECT_EQ(uisvc_key23_holder(), board_local_platform());
    hal_.clear();
    uisvc_key23_route_refresh();
    run();
    EXPECT_TRUE(hal_.empty());
    key(23, KEY_EVENT_RELEASE);
    EXPECT_EQ(uisvc_key23_holder(), UIMSG_NODE_NONE);
}
