// tests/callctl/instr_dio_test.cpp: the digital I/O line and board register commands typed on the
// console's grammar and run in the CP task, with the GPIO model behind the line services: a line
// claimed as an output and driven, one monitored with its changes reported, the result texts of
// the refusals, and the board's indirect register port.
#include "callctl/instr_dio.h"

#include <cstring>
#include <string>
#include <vector>

#include "board/gpio.h"
#include "board/ioline.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "platform/hw/gpio_model.h"
#include "tests/callctl/instr_console_fixture.h"

namespace {

constexpr u32 LINE_OUT = 5;  // one pin both ways on GPIO 20
constexpr u32 GPIO_OUT = 20;
constexpr u32 LINE_IN = 7;   // input GPIO 21, held high through GPIO 22 while monitored
constexpr u32 GPIO_IN = 21;

class InstrDioTest : public InstrConsoleTest {
  protected:
    void SetUp() override {
        InstrConsoleTest::SetUp();
        board_ = kBoardDescription;
        board_.lines[LINE_OUT] = {GPIO_OUT, GPIO_OUT, BOARD_LINE_KIND_BOTH_WAYS};
        board_.lines[LINE_IN] = {GPIO_IN, 22, BOARD_LINE_KIND_INPUT_HELD};
        board_description_use_for_tests(&board_);
        in_cp([] { instr_dio_register(); }, 1);
        pers().clear();
    }
    void TearDown() override {
        in_cp([] { (void)ioline_release(LINE_OUT); (void)ioline_release(LINE_IN); }, 1);
        board_description_use_for_tests(nullptr);
        InstrConsoleTest::TearDown();
    }
    // The result text of a line: the intermediate reply before the command's own answer.
    static std::string said(const std::vector<Reply> &r) { return r.size() == 2 ? r[0].text : "?"; }
    static u32 code(const std::vector<Reply> &r) { return r.empty() ? 99 : r.back().code; }
    BoardDescription board_{};
};

}  // namespace

TEST_F(InstrDioTest, AnOutputIsClaimedDrivenAndReleased) {
    auto r = type("399 5 1 1");
    EXPECT_EQ(said(r), "Digital I/O 5 NOT assigned as an OUTPUT");
    EXPECT_EQ(code(r), 0u) << "a refusal text keeps code 0";
    r = type("396 5 0 1");
    EXPECT_EQ(said(r), "Digital I/O successfully assigned as OUTPUT");
    EXPECT_EQ(r[0].id, 157u);
    EXPECT_EQ(r[0].last, 0) << "intermediate";
    EXPECT_EQ(code(r), 0u);
    EXPECT_EQ(said(type("396 5 0 1")), "Digital I/O successfully assigned as OUTPUT")
        << "the same owner again";
    EXPECT_EQ(said(type("396 5 0 0")), "Digital I/O ALREADY assigned") << "the other owner";
    EXPECT_EQ(said(type("399 5 1 1")), "Output 5 SET");
    EXPECT_TRUE(gpio_model_output(GPIO_OUT));
    EXPECT_EQ(said(type("399 5 1 0")), "Output 5 CLEARED");
    EXPECT_FALSE(gpio_model_output(GPIO_OUT));
    EXPECT_EQ(said(type("397 5")), "Digital I/O successfully UNASSIGNED");
    EXPECT_EQ(said(type("396 4 0 1")),
              "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped")
        << "this board's line 4 is an input only";
    for (const char *line : {"396 5 2 1", "396 5 0 2", "399 5 2", "399 5 1 2"}) {
        ParsedCommand c{};
        EXPECT_NE(con_parse_line(line, &c), CON_PARSE_OK) << line << ": the grammar refuses it";
    }
}

TEST_F(InstrDioTest, AMonitoredInputReportsEachChangeUntilStopped) {
    EXPECT_EQ(said(type("398 7 1")), "Unsuccessful - digital I/O NOT an INPUT");
    EXPECT_EQ(said(type("396 7 1 1 0")), "Digital I/O successfully assigned as INPUT");
    EXPECT_EQ(said(type("396 5 1 1 0")), "Digital I/O successfully assigned as INPUT");
    auto r = type("398 7 1");
    EXPECT_EQ(said(r), "Inform on digital input[7] change STARTED");
    EXPECT_EQ(r[0].id, 159u);
    pers().clear();
    gpio_model_set_input(GPIO_IN, true);
    kernel_advance_ms(50);
    r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, 159u);
    EXPECT_EQ(r[0].last, 1) << "a complete answer of its own";
    EXPECT_EQ(r[0].ints, (std::vector<s32>{7, 1}));
    EXPECT_EQ(said(type("399 7 0")), "Input 7 = HIGH");
    EXPECT_EQ(said(type("398 7 0")), "Inform on digital input[7] change STOPPED");
    pers().clear();
    gpio_model_set_input(GPIO_IN, false);
    kernel_advance_ms(50);
    EXPECT_TRUE(replies().empty()) << "no report once stopped";
    EXPECT_EQ(said(type("399 7 0")), "Input 7 = LOW");
}

TEST_F(InstrDioTest, BoardRegistersGoThroughTheIndirectPort) {
    EXPECT_EQ(code(type("393 12 -2")), 0u);
    auto r = type("395");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().ints, std::vector<s32>{0xFFFE}) << "the data register, as u16";
    EXPECT_EQ(code(type("394 256")), 0u);
    EXPECT_EQ(type("395").back().ints, std::vector<s32>{256});
    ParsedCommand c{};
    EXPECT_NE(con_parse_line("394 257", &c), CON_PARSE_OK) << "the grammar refuses it";
}
