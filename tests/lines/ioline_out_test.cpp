// tests/lines/ioline_out_test.cpp: the output functions over the default configuration: output
// requests, the latched function 14 and its state reports, the output line that is no board line,
// and requests that name no line or no function.
#include "tests/lines/ioline_fixture.h"

#include "board/ioline.h"
#include "lines/ioline_services.h"
#include "lines/ioline_variant.h"

namespace {

class IolineOut : public IolineFixture {
  protected:
    void SetUp() override {
        IolineFixture::SetUp();
        start_lines();
    }
    static void request(u8 origin, u32 function, u8 state, u32 kind, u8 flag) {
        IolineMsg m;
        ioline_msg_begin(&m, IOLINE_SRC_REQUEST);
        m.b[12] = origin;
        ioline_put32(m.b + 16, function);
        m.b[20] = state;
        ioline_put32(m.b + 24, kind);
        m.b[28] = flag;
        ioline_msg_send(TASK_PERS, IOLINE_MSG_OUTPUT_REQUEST, &m, 32);
        run();
    }
    static bool relay() { return gpio_model_output(iolinetest::GPIO_LINE10_OUT); }
};

TEST_F(IolineOut, ALatchedFunctionTogglesOnEveryRequestOfOneAndIgnoresZero) {
    request(1, 14, 1, 3, 0);  // origin 1, kind 3: sets the latched function
    EXPECT_TRUE(relay());
    auto reports = pers_with(IOLINE_MSG_OUTPUT_STATE);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].bytes.size(), 56u);
    EXPECT_EQ(reports[0].u32_at(12), 14u);
    EXPECT_EQ(reports[0].u8_at(16), 1) << "a change";
    EXPECT_EQ(reports[0].u8_at(17), 1) << "the new state";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reports[0].bytes.data() + 21),
                          reports[0].u8_at(54)),
              "Aux relay");

    request(1, 14, 1, 2, 0);  // kind 2 from origin 1 does not set a latched 14
    EXPECT_TRUE(relay());
    on_pers([] { ioline_output_set(14, 0); });
    EXPECT_TRUE(relay()) << "0 is ignored";
    on_pers([] { ioline_output_set(14, 1); });
    EXPECT_FALSE(relay()) << "1 toggles";
    EXPECT_EQ(pers_with(IOLINE_MSG_OUTPUT_STATE).size(), 2u);
    EXPECT_EQ(ioline_change_count(28), 2u);
}

// At the radio services' start every output line is driven again with its function's state: a
// line driven apart from its function (here straight through the board layer) follows the table
// again, and nothing is reported because no state changed.
TEST_F(IolineOut, RefreshDrivesEachOutputLineWithItsFunctionsState) {
    request(1, 14, 1, 3, 0);
    ASSERT_TRUE(relay());
    const size_t reports = pers_with(IOLINE_MSG_OUTPUT_STATE).size();
    on_pers([] { ioline_set_output(10, 0); });
    ASSERT_FALSE(relay());
    on_pers([] { ioline_refresh_outputs(); });
    EXPECT_TRUE(relay());
    EXPECT_EQ(ioline_output_state(14), 1u);
    EXPECT_EQ(pers_with(IOLINE_MSG_OUTPUT_STATE).size(), reports);
}

TEST_F(IolineOut, APostedLineChangeIsTheSameOutputRequest) {
    ioline_post_line_change(14, 1);
    run();
    EXPECT_TRUE(relay());
    const auto reports = pers_with(IOLINE_MSG_OUTPUT_STATE);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].u32_at(12), 14u);
    EXPECT_EQ(reports[0].u8_at(17), 1);
}

TEST_F(IolineOut, AKindTwoRequestToALatchedFunctionOnlyReportsItsState) {
    request(0, 14, 1, 2, 0);
    EXPECT_FALSE(relay());
    const auto reports = pers_with(IOLINE_MSG_OUTPUT_STATE);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].u8_at(16), 0) << "state only";
    EXPECT_EQ(reports[0].u8_at(17), 0);
}

TEST_F(IolineOut, AnOutputThatIsNoBoardLineIsReportedAsTheLineState) {
    on_pers([] { ioline_report_line_config(); });
    const auto config = pers_with(IOLINE_MSG_LINE_CONFIG);
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0].u32_at(12), 36u);
    on_pers([] { ioline_output_set(29, 1); });
    const auto state = pers_with(IOLINE_MSG_LINE_STATE);
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(state.back().u32_at(12), 36u);
    EXPECT_EQ(state.back().u8_at(16), 1);
}

TEST_F(IolineOut, RequestsWithoutALineOrOutsideTheTableChangeNothing) {
    send_pers(0x2C35, {});  // output 1 on: no line assigned
    EXPECT_EQ(ioline_output_state(1), 0u);
    request(1, 200, 1, 3, 0);
    EXPECT_TRUE(recorded(IOLINE_EVLOG_REQUEST_FUNCTION));
    request(1, 66, 1, 3, 0);
    EXPECT_EQ(pers_with(IOLINE_MSG_OUTPUT_STATE).size(), 0u);
    request(1, 25, 1, 3, 0);  // the module still serves requests
    EXPECT_TRUE(gpio_model_output(iolinetest::GPIO_LINE9_OUT));
}

}  // namespace
