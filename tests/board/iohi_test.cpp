// tests/board/iohi_test.cpp: the IO_HI start-up, the board status word and its changes posted to
// the PERS task, the knobs, and the PERIODIC_INDICATOR loop, with IO_HI, IO_LO_HP (its start
// reads the status word and sets the knobs up) and PERS running.
#include "board/expander.h"
#include "board/frontpanel.h"
#include "board/gpio.h"
#include "board/hal.h"
#include "board/iohi.h"
#include "hooks/heap.h"
#include "storage/evlog.h"
#include "instrumentation/commands/board_cmds.h"
#include "console/console.h"
#include "tests/board/board_tasks_fixture.h"
#include "platform/hw/frontpanel_model.h"
#include "platform/hw/gpio_model.h"

namespace {

constexpr u32 LINE0_GPIO = 2;  // logical line 0's input on this board

struct KnobReport {
    u32 knob, position, direction, steps;
    bool operator==(const KnobReport &) const = default;
};
std::vector<KnobReport> g_knob_reports;
void keep_knob(u32 knob, u32 position, u32 direction, u32 steps) {
    g_knob_reports.push_back({knob, position, direction, steps});
}

class IohiTest : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        g_knob_reports.clear();
    }
    void start() { start_tasks({TASK_IO_HI, TASK_IO_LO_HP, TASK_PERS}); }

    // The status-word changes PERS handled: the HAL's handler calls.
    static u32 pers_status_calls() {
        u32 n = 0;
        for (u32 i = 0; i < mbox_history_count(); ++i) {
            const MessageHistoryRecord *r = mbox_history_at(i);
            n += r->mailbox == task_mailbox(TASK_PERS) &&
                 r->id == reinterpret_cast<uintptr_t>(hal_input_apply_bits);
        }
        return n;
    }
};

}  // namespace

TEST_F(IohiTest, StartUpBringsTheBoardUp) {
    start();
    EXPECT_NE(board_ctrl_read() & BOARD_CTRL_IOHI_RUN, 0u);
    EXPECT_TRUE(frontpanel_model_armed()) << "the panel status is started";
    EXPECT_EQ(expander_bits_all_set(1, 0x05), 1u) << "expander port 1: bits 2 and 0";
    EXPECT_EQ(expander_bits_all_set(1, 0x02), 0u);
    EXPECT_EQ(expander_bits_all_set(1, 0x08), 0u);
}

TEST_F(IohiTest, StatusWordChangesArePostedToPers) {
    frontpanel_model_set_bits(FRONTPANEL_MODEL_STATUS_SIGNALS, 0x00001234);
    start();
    // At start: the panel's field 0, line 0 low (bit 28), no GPS receiver information.
    EXPECT_EQ(iohi_status_word(), 0x00001234u | IOHI_STATUS_LINE_LOW);
    EXPECT_EQ(hal_input_word(), iohi_status_word());

    // Line 0 goes high: after its 25 ms debounce, bit 27 instead of bit 28.
    const u32 calls = pers_status_calls();
    gpio_model_set_input(LINE0_GPIO, true);
    advance_ms(100);
    EXPECT_EQ(pers_status_calls(), calls + 1);
    EXPECT_EQ(iohi_status_word() & IOHI_STATUS_LINE_MASK, IOHI_STATUS_LINE_HIGH);
    EXPECT_EQ(hal_input_word() & IOHI_STATUS_LINE_MASK, IOHI_STATUS_LINE_HIGH);

    // A change of the panel's status signals goes through IO_HI to PERS.
    frontpanel_model_set_bits(FRONTPANEL_MODEL_STATUS_SIGNALS, 0x003F0001);
    advance_ms(50);
    EXPECT_EQ(pers_status_calls(), calls + 2);
    EXPECT_EQ(hal_input_word(), 0x003F0001u | IOHI_STATUS_LINE_HIGH);
}

TEST_F(IohiTest, StatusPartsApplyOnlyTheirMask) {
    start();
    const u32 before = hal_input_word();
    const HalInputBits bits = {IOHI_STATUS_GPS_MASK, 0xFFFFFFFF};
    u8 payload[sizeof bits];
    std::memcpy(payload, &bits, sizeof bits);
    hal_input_apply_bits(payload);
    EXPECT_EQ(hal_input_word(), before | IOHI_STATUS_GPS_MASK);
}

TEST_F(IohiTest, KnobReportsFollowTheLastMovementBy250Ms) {
    frontpanel_model_set_knob(0, 15);
    start();
    iohi_set_knob_callback(keep_knob);
    const std::vector<KnobReport> at_once = {{1, 1, 0, 0}, {0, 15, 0, 0}};
    EXPECT_EQ(g_knob_reports, at_once) << "a new callback hears both positions at once";
    g_knob_reports.clear();
    evlog_test_clear();

    frontpanel_model_turn_knob(0, 1);  // 16: the knob's first turn
    advance_ms(100);
    frontpanel_model_turn_knob(0, 2);  // through the wrap to 2
    advance_ms(240);
    EXPECT_TRUE(g_knob_reports.empty());
    advance_ms(100);
    const std::vector<KnobReport> up = {{0, 2, IOHI_KNOB_UP, 3}};
    EXPECT_EQ(g_knob_reports, up) << "15 to 2 across the wrap: up 3";
    EXPECT_EQ(iohi_knob_position(0), 2u);

    g_knob_reports.clear();
    frontpanel_model_turn_knob(0, -4);  // back across the wrap to 14
    advance_ms(400);
    const std::vector<KnobReport> down = {{0, 14, IOHI_KNOB_DOWN, 4}};
    EXPECT_EQ(g_knob_reports, down);

    g_knob_reports.clear();
    frontpanel_model_turn_knob(1, 2);  // knob 1 does not wrap: position only
    advance_ms(400);
    const std::vector<KnobReport> knob1 = {{1, 3, IOHI_KNOB_NONE, 0}};
    EXPECT_EQ(g_knob_reports, knob1);
    EXPECT_EQ(evlog_test_count(), 0u) << "turning a knob is nothing to record";
}

TEST_F(IohiTest, KnobGeometryWithoutConfiguration) {
    const struct {
        u32 knob;
        u8 positions, wraps;
    } cases[] = {{0, 16, 1}, {1, 0, 0}, {2, 0, 0}, {7, 0, 0}};
    for (const auto &c : cases) {
        u8 out[2] = {9, 9};
        iohi_knob_config(c.knob, out);
        EXPECT_EQ(out[0], c.positions) << c.knob;
        EXPECT_EQ(out[1], c.wraps) << c.knob;
    }
}

// Command 27: 1 hands the knob reports to the console (replies to PERS) instead of the knob
// callback, 0 gives them back; anything but one integer 0 or 1 is refused without effect.
TEST_F(IohiTest, Command27RoutesKnobReportsToTheConsoleAndBack) {
    start();
    iohi_set_knob_callback(keep_knob);
    g_knob_reports.clear();
    auto console_replies = [] {
        u32 n = 0;
        for (u32 i = 0; i < mbox_history_count(); ++i) {
            const MessageHistoryRecord *r = mbox_history_at(i);
            n += r->mailbox == task_mailbox(TASK_PERS) && r->id == CON_MSG_REPLY;
        }
        return n;
    };
    auto command27 = [](std::initializer_list<s32> values) {
        ConsoleCommandMessage *command = cmdarg_reply_create(27);
        ConsoleCommandMessage *reply = cmdarg_reply_create(27);
        cmdarg_init(&command->body.arg, CMDARG_TAG_INT);
        for (s32 v : values) {
            cmdarg_int_append(&command->body.arg, v);
        }
        iohi_console_input_report(command, reply);
        const u32 code = reply->body.code;
        mem_free(command);
        mem_free(reply);
        return code;
    };

    EXPECT_EQ(command27({2}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(command27({1, 1}), CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_EQ(console_replies(), 0u);
    EXPECT_EQ(command27({1}), CMDARG_STATUS_DONE);
    advance_ms(10);
    EXPECT_EQ(console_replies(), 2u) << "the console hears both knobs' positions at once";
    frontpanel_model_turn_knob(1, 1);
    advance_ms(400);
    EXPECT_EQ(console_replies(), 3u) << "the knob report went to the console";
    EXPECT_TRUE(g_knob_reports.empty());

    EXPECT_EQ(command27({0}), CMDARG_STATUS_DONE);
    g_knob_reports.clear();
    frontpanel_model_turn_knob(1, 1);
    advance_ms(400);
    EXPECT_EQ(console_replies(), 3u);
    EXPECT_EQ(g_knob_reports.size(), 1u) << "the knob callback is back";
}
