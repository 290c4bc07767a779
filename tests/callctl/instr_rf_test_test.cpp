// tests/callctl/instr_rf_test_test.cpp: the RF and synthesizer test commands typed on the
// console's grammar and run in the CP task with the FPGA and DSP models: the register bits they
// set, the lock-detect text and the readings they answer.
#include "callctl/instr_rf_test.h"

#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_fe.h"
#include "tests/callctl/instr_console_fixture.h"

namespace {

class InstrRfTestCmdTest : public InstrConsoleTest {
  protected:
    void SetUp() override {
        InstrConsoleTest::SetUp();
        in_cp([] { instr_rf_test_register(); }, 1);
        pers().clear();
    }
};

}  // namespace

TEST_F(InstrRfTestCmdTest, RegisterBitsAreSetAsTyped) {
    const struct {
        const char *line;
        u32 reg, width, shift, value;
    } rows[] = {
        {"335 1", 0, 1, 30, 1}, {"335 0", 0, 1, 31, 1}, {"375 1", 4, 1, 24, 1},
        {"375 0", 4, 1, 24, 0}, {"390 1", 4, 2, 28, 1}, {"390 0", 4, 2, 28, 2},
    };
    for (const auto &row : rows) {
        const auto r = type(row.line);
        ASSERT_EQ(r.size(), 1u) << row.line;
        EXPECT_EQ(r[0].code, 0u) << row.line;
        EXPECT_EQ(fpga_read_field(row.reg, row.width, row.shift), row.value) << row.line;
    }
    fpga_write_field(4, 1, 15, 1);
    EXPECT_EQ(type("382").back().code, 0u);
    EXPECT_EQ(fpga_read_field(4, 1, 15), 0u);
}

TEST_F(InstrRfTestCmdTest, ReadingsAndTheLockDetectText) {
    auto r = type("72");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text.size(), 3u);
    EXPECT_EQ(r[0].text.find_first_not_of("01"), std::string::npos) << r[0].text;
    for (const char *line : {"63", "64", "391", "411"}) {
        r = type(line, 500);
        ASSERT_EQ(r.size(), 1u) << line;
        EXPECT_EQ(r[0].code, 0u) << line;
        EXPECT_EQ(r[0].ints.size(), 1u) << line;
    }
}

// Register 13 through the front end: read as (NCO offset, 0, word B); the sets and the check
// answer 4 while a calibration holds the front end.
TEST_F(InstrRfTestCmdTest, Register13FollowsTheFrontEndHold) {
    EXPECT_EQ(type("372 3 1234").back().code, 0u);
    auto r = type("372");
    ASSERT_EQ(r.back().ints.size(), 3u);
    EXPECT_EQ(r.back().ints[1], 0);
    EXPECT_EQ(r.back().ints[2], 1234);
    EXPECT_EQ(type("372 2 0").back().code, 0u);
    in_cp([] { rf_fe_hold_begin(); }, 1);
    for (const char *line : {"372 1 100", "372 2 0", "372 3 5"}) {
        EXPECT_EQ(type(line).back().code, 4u) << line;
    }
    in_cp([] { rf_fe_hold_end(); }, 1);
}
