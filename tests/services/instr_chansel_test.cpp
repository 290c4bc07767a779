// tests/services/instr_chansel_test.cpp: the channel selection and scan/vote test commands as the
// CP task runs them from table B, with the databases closed: every refusal of 400, 404 and 405
// answers 4 and sends nothing; 404 without a parameter names the current list; 32 refuses
// parameters with 3 and otherwise sets the pending test command before it asks call control for
// the test mode (0x1805, fixed bytes), leaving its final reply to the radio services.
#include "services/instr_chansel.h"

#include <gtest/gtest.h>

#include <string>

#include "services/pers_task_handlers.h"
#include "services/txstat.h"
#include "tests/services/dreq_fixture.h"

namespace {

class InstrChanselTest : public DreqTest {
  protected:
    void SetUp() override {
        DreqTest::SetUp();
        in_pers([] { pers_handlers_test_reset(); });
        instr_chansel_reset_for_tests();
        cp().clear();
        pers().clear();
    }
    // The command (id, integer parameters) run by its handler in the CP task; the reply.
    static ConsoleCommandMessage command(void (*handler)(const ConsoleCommandMessage *,
                                                         ConsoleCommandMessage *),
                                         u32 id, std::vector<s32> params, bool empty = false) {
        static ConsoleCommandMessage cmd;
        static ConsoleCommandMessage reply;
        cmd = ConsoleCommandMessage{};
        cmd.body.code = id;
        cmdarg_init(&cmd.body.arg, empty ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
        for (s32 v : params) {
            cmdarg_int_append(&cmd.body.arg, v);
        }
        cmdarg_reply_init(&reply.body, id);
        reply.body.code = 1;
        post_call_to_task(TASK_CP, [handler] { handler(&cmd, &reply); });
        run();
        return reply;
    }
};

}  // namespace

TEST_F(InstrChanselTest, RefusalsAnswerFourAndSendNothing) {
    struct Case {
        const char *name;
        void (*handler)(const ConsoleCommandMessage *, ConsoleCommandMessage *);
        u32 id;
        std::vector<s32> params;
    };
    const Case cases[] = {
        {"400 without databases", instr_cmd_select_channel, INSTR_CMD_SELECT_CHANNEL, {12}},
        {"400 without a number", instr_cmd_select_channel, INSTR_CMD_SELECT_CHANNEL, {}},
        {"400 with two numbers", instr_cmd_select_channel, INSTR_CMD_SELECT_CHANNEL, {1, 2}},
        {"400 out of range", instr_cmd_select_channel, INSTR_CMD_SELECT_CHANNEL, {65536}},
        {"404 without databases", instr_cmd_channel_list, INSTR_CMD_CHANNEL_LIST, {2}},
        {"404 negative", instr_cmd_channel_list, INSTR_CMD_CHANNEL_LIST, {-1}},
        {"405 list without databases", instr_cmd_scan_lists, INSTR_CMD_SCAN_LISTS, {}},
        {"405 start without databases", instr_cmd_scan_lists, INSTR_CMD_SCAN_LISTS, {3}},
    };
    for (const Case &c : cases) {
        const ConsoleCommandMessage reply = command(c.handler, c.id, c.params);
        EXPECT_EQ(reply.body.code, CMDARG_STATUS_FAILED) << c.name;
        EXPECT_EQ(reply.last_part, 1) << c.name;
    }
    EXPECT_TRUE(cp().empty());
    EXPECT_EQ(instr_channel_list_number(), 1) << "the list number is unchanged";
    EXPECT_EQ(instr_scan_test_is_active(), 0);
    EXPECT_EQ(pers_pending_test_command(), 0u);
}

TEST_F(InstrChanselTest, ChannelListWithoutAParameterNamesTheCurrentList) {
    const ConsoleCommandMessage reply =
        command(instr_cmd_channel_list, INSTR_CMD_CHANNEL_LIST, {}, true);
    EXPECT_EQ(reply.body.code, CMDARG_STATUS_DONE);
    ASSERT_EQ(pers().size(), 1u) << "one intermediate reply";
    const ConsoleCommandMessage *part =
        reinterpret_cast<const ConsoleCommandMessage *>(pers()[0].data());
    EXPECT_EQ(part->reply_to, INSTR_CMD_CHANNEL_LIST);
    EXPECT_EQ(part->last_part, 0);
    EXPECT_STREQ(cmdarg_text_get(&part->body.arg), "1");
}

TEST_F(InstrChanselTest, TestModeRequestSetsThePendingCommandAndAsksCallControl) {
    EXPECT_EQ(command(instr_cmd_test_mode, INSTR_CMD_TEST_MODE, {1}).body.code,
              CMDARG_STATUS_BAD_PARAMETERS);
    EXPECT_TRUE(cp().empty());
    // Idle: no transmission will end, so the request is answered at once.
    const ConsoleCommandMessage idle = command(instr_cmd_test_mode, INSTR_CMD_TEST_MODE, {}, true);
    EXPECT_EQ(idle.body.code, CMDARG_STATUS_DONE);
    EXPECT_EQ(idle.last_part, 1);
    EXPECT_EQ(pers_pending_test_command(), 0u);
    // Transmitting: the final reply follows call control's 0x0C06.
    alignas(8) const u8 started[12] = {12, 0, 0x07, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0};
    txstat_on_tx_start(reinterpret_cast<const TaskMessage *>(started));
    const ConsoleCommandMessage reply = command(instr_cmd_test_mode, INSTR_CMD_TEST_MODE, {}, true);
    txstat_reset();
    EXPECT_EQ(reply.body.code, CMDARG_STATUS_DONE);
    EXPECT_EQ(reply.last_part, 0) << "the final reply follows call control's 0x0C06";
    EXPECT_EQ(pers_pending_test_command(), INSTR_CMD_TEST_MODE);
    const std::vector<Bytes> sent = sent_to_cp(INSTR_MSG_TEST_MODE);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].size(), 16u);
    u32 type = 0;
    std::memcpy(&type, sent[0].data() + 8, sizeof type);
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(sent[0][12], 0);
    EXPECT_EQ(sent[0][13], 0x10);
}
