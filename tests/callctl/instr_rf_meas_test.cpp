// tests/callctl/instr_rf_meas_test.cpp: the averaged receive measurements typed on the console's
// grammar and run in the CP task with the FPGA and DSP models: the level check and the level
// average take 50 paced readings each and answer once, and never run together.
#include "callctl/instr_rf_meas.h"

#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "tests/callctl/cp_fixture.h"

namespace {

struct Reply {
    u32 id;
    u32 code;
    u8 last;
    std::string text;
    std::vector<s32> ints;
};

class InstrRfMeasTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        in_cp([] { instr_rf_meas_register(); }, 1);
        pers().clear();
    }
    // A line typed on the console; the replies it gave, in order.
    std::vector<Reply> type(const char *text, u32 wait_ms = 100) {
        pers().clear();
        ParsedCommand c{};
        EXPECT_EQ(con_parse_line(text, &c), CON_PARSE_OK) << text;
        threads.run([&] { instr_post_to_cp(&c); });
        kernel_advance_ms(wait_ms);
        return replies();
    }
    static std::vector<Reply> replies() {
        std::vector<Reply> out;
        for (const auto &m : pers()) {
            u16 mid;
            std::memcpy(&mid, m.data() + 2, 2);
            if (mid != CON_MSG_REPLY || m.size() < sizeof(ConsoleCommandMessage)) {
                continue;
            }
            const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m.data());
            Reply x{r->reply_to, r->body.code, r->last_part, {}, {}};
            if (cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT)) {
                x.text = cmdarg_text_get(&r->body.arg);
            }
            if (cmdarg_is_tag(&r->body.arg, CMDARG_TAG_INT)) {
                for (u32 i = 0; i < cmdarg_int_count(&r->body.arg); ++i) {
                    x.ints.push_back(cmdarg_int_get(&r->body.arg, i));
                }
            }
            out.push_back(x);
        }
        return out;
    }
};

}  // namespace

TEST_F(InstrRfMeasTest, TheLevelCheckAndTheLevelAverageNeverRunTogether) {
    auto r = type("313 100");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].last, 0) << "deferred";
    EXPECT_EQ(instr_rf_meas_running(), 1u);
    r = type("387");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 4u) << "the averager is in use";
    EXPECT_EQ(type("313 5").back().code, 4u);
    pers().clear();
    kernel_advance_ms(3000);  // 50 readings 10 ms apart, each with its DSP call
    r = replies();
    ASSERT_EQ(r.size(), 1u) << "one answer for the 50 readings";
    EXPECT_EQ(r[0].id, 29u);
    EXPECT_EQ(r[0].last, 1);
    EXPECT_EQ(r[0].code, 0u);
    EXPECT_EQ(r[0].ints.size(), 2u);
    EXPECT_EQ(instr_rf_meas_running(), 0u);

    r = type("387");
    EXPECT_EQ(r.back().last, 0);
    pers().clear();
    kernel_advance_ms(3000);  // 50 readings 10 ms apart, each with its DSP call
    r = replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, 149u);
    EXPECT_EQ(r[0].ints.size(), 1u);
}

TEST_F(InstrRfMeasTest, TheCommand43AverageAnswersAtOnce) {
    auto r = type("378", 3000);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 0u);
    EXPECT_EQ(r[0].last, 1);
    EXPECT_EQ(r[0].ints.size(), 1u);
}
