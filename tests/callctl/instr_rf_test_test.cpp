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
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_ref.h"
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

// The synthesizer's test parameters by side (R 0, T 1) and key: a set reads back on its own side
// only, keys 4 and 5 are one value for both sides, and a value the synthesizer refuses, a key
// past the table or a negative value answer 3 and change nothing.
TEST_F(InstrRfTestCmdTest, TheRfParameterTableReadsAndSetsBySideAndKey) {
    const struct {
        const char *line;
        u32 code;
        std::vector<s32> ints;
    } rows[] = {
        {"333 R 0 7", 0, {}},         {"333 R 0", 0, {7}},          {"333 T 0", 0, {5}},
        {"333 T 0 64", 3, {}},        {"333 T 0", 0, {5}},          {"333 T 0 -1", 3, {}},
        {"333 T 1 15", 0, {}},        {"333 T 1", 0, {15}},         {"333 R 1", 0, {3}},
        {"333 T 1 16", 3, {}},        {"333 R 2 16383", 0, {}},     {"333 R 2", 0, {16383}},
        {"333 R 2 16384", 3, {}},     {"333 T 3 9", 0, {}},         {"333 T 3", 0, {9}},
        {"333 T 4 4000000", 0, {}},   {"333 R 4", 0, {4000000}},    {"333 R 4 0", 3, {}},
        {"333 R 5", 0, {0}},          {"333 T 5 3", 3, {}},         {"333 R 6", 3, {}},
        {"333 R 6 1", 3, {}},         {"333 T 255", 3, {}},
    };
    for (const auto &row : rows) {
        const auto r = type(row.line);
        ASSERT_EQ(r.size(), 1u) << row.line;
        EXPECT_EQ(r[0].code, row.code) << row.line;
        EXPECT_EQ(r[0].ints, row.ints) << row.line;
    }
}

namespace {
std::vector<u8> be16s(std::initializer_list<u16> words) {
    std::vector<u8> out;
    for (u16 w : words) {
        out.push_back(static_cast<u8>(w >> 8));
        out.push_back(static_cast<u8>(w));
    }
    return out;
}
const DspModelRequest *last_request(u16 command) {
    const DspModelRequest *found = nullptr;
    for (const DspModelRequest &r : dsp_model_requests()) {
        if (r.command == command) {
            found = &r;
        }
    }
    return found;
}
}  // namespace

// 340 flattens every offset curve and clears the stored adjust (377), 341 clears plan value A;
// each sends band 0's plan (DSP command 45: -(adjust + A), B - A - adjust; defaults A 1570,
// B 220). 388 sends the band's gain table (command 44: the levels as raw level-output-2 values,
// the values negated); eight values or one outside 0..65535 answer 3 and send nothing.
TEST_F(InstrRfTestCmdTest, BandCorrectionsGainOffsetsAndTheGainTableReachTheDsp) {
    in_cp([] { rf_cal_set_adjust(435'000'000, 37); }, 1);
    EXPECT_EQ(type("377").back().ints, std::vector<s32>{37});
    EXPECT_EQ(rf_cal_offset(0, 435'000'000), 20);
    EXPECT_EQ(type("340").back().code, 0u);
    EXPECT_EQ(rf_cal_offset(0, 435'000'000), 0);
    EXPECT_EQ(type("377").back().ints, std::vector<s32>{0});
    const DspModelRequest *plan = last_request(45);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->args[0].data, be16s({static_cast<u16>(-1570)}));
    EXPECT_EQ(plan->args[1].data, be16s({static_cast<u16>(220 - 1570)}));
    EXPECT_EQ(type("341").back().code, 0u);
    plan = last_request(45);
    EXPECT_EQ(plan->args[0].data, be16s({0}));
    EXPECT_EQ(plan->args[1].data, be16s({220}));

    const u32 sent = dsp_model_count_of(44);
    for (const char *line : {"388 1 2 3 4 5 6 7 8", "388 0 750 1500 2250 3000 -1 80 60 40 20",
                             "388 0 750 1500 2250 65536 100 80 60 40 20"}) {
        EXPECT_EQ(type(line).back().code, 3u) << line;
    }
    EXPECT_EQ(dsp_model_count_of(44), sent);
    EXPECT_EQ(type("388 0 750 1500 2250 3000 100 80 60 40 20").back().code, 0u);
    const DspModelRequest *table = last_request(44);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->args[0].data, be16s({0, 64, 128, 191, 255}));
    EXPECT_EQ(table->args[1].data,
              be16s({static_cast<u16>(-100), static_cast<u16>(-80), static_cast<u16>(-60),
                     static_cast<u16>(-40), static_cast<u16>(-20)}));
}

// Level output 2 in millivolts (379); the gain byte in millivolts of level output 1 (376):
// without a current receive channel a set answers 4 and a read gives 0; the transmit side's
// modes answer without a transmit channel; a mode or level out of range answers 3.
TEST_F(InstrRfTestCmdTest, LevelSettingsInMillivolts) {
    const struct {
        const char *line;
        u32 code;
        std::vector<s32> ints;
    } rows[] = {
        {"379 1500", 0, {}}, {"379", 0, {1506}},  {"379 0", 0, {}},     {"379", 0, {0}},
        {"376 1500", 4, {}}, {"376", 0, {0}},     {"376 10 0", 0, {0}}, {"376 10 1", 4, {}},
        {"376 0 2", 0, {0}}, {"376 100 3", 0, {}}, {"376 0 4", 3, {}},   {"376 3001 1", 3, {}},
        {"376 -1 0", 3, {}},
    };
    for (const auto &row : rows) {
        const auto r = type(row.line);
        ASSERT_EQ(r.size(), 1u) << row.line;
        EXPECT_EQ(r[0].code, row.code) << row.line;
        EXPECT_EQ(r[0].ints, row.ints) << row.line;
    }
    EXPECT_EQ(fpga_read_field(4, 8, 16), 0u);
}
