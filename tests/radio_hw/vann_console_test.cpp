// tests/radio_hw/vann_console_test.cpp: the voice-announcement console commands against the DSP's
// model and its slot store: 517 T programs slot 63 with the 286-byte test image, reads it back,
// verifies it and answers with its intermediate texts and a final reply; 517 without a keyword
// gives the three help lines; the other slot letters are not supported; the playback's results
// and the service's error names keep their texts; 518 d and r hold and give back the console's
// inhibit token of the recorder, m and n request the recording's start and end.
#include <cstring>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "console/console.h"
#include "platform/hw/dsp/dsp_vann_model.h"
#include "radio_hw/vann.h"
#include "radio_hw/vann_console.h"
#include "radio_hw/vann_pb.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

struct Reply {
    u32 code;
    std::string text;
    u8 last;
};
std::vector<Reply> g_replies;

void on_pers(TaskMessage *m) {
    if (m->id != CON_MSG_REPLY) return;
    const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m);
    const char *t = cmdarg_is_tag(&r->body.arg, CMDARG_TAG_TEXT) != 0
                        ? cmdarg_text_get(&r->body.arg)
                        : "";
    g_replies.push_back({r->reply_to, t, r->last_part});
}

ConsoleCommandMessage g_command;
ConsoleCommandMessage g_reply;

class VannConsoleTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        g_replies.clear();
        dsp_vann_model_clear();
        start_dsp();
        for (u32 t : {u32{TASK_CP}, u32{TASK_PERS}}) {
            task_create(t, t == TASK_PERS ? on_pers : [](TaskMessage *) {});
            task_resume(t);
            kernel_run_until_blocked();
            task_release(t);
            kernel_run_until_blocked();
        }
        vann_init();
    }
    // The command with its integer arguments, run in the PERS task as table A runs it.
    static void command(void (*handler)(const ConsoleCommandMessage *, ConsoleCommandMessage *),
                        u32 id, std::vector<s32> ints) {
        cmdarg_reply_init(&g_command.body, id);
        g_command.body.code = id;
        cmdarg_init(&g_command.body.arg, ints.empty() ? CMDARG_TAG_EMPTY : CMDARG_TAG_INT);
        for (s32 v : ints) cmdarg_int_append(&g_command.body.arg, v);
        cmdarg_reply_init(&g_reply.body, id);
        static void (*h)(const ConsoleCommandMessage *, ConsoleCommandMessage *);
        h = handler;
        msg_post_call(TASK_PERS, [](void *) { h(&g_command, &g_reply); });
        kernel_run_until_blocked();
    }
    static std::vector<std::string> texts() {
        std::vector<std::string> v;
        for (const Reply &r : g_replies) v.push_back(r.text + (r.last != 0 ? "|" : ""));
        return v;
    }
};

TEST_F(VannConsoleTest, SlotTestProgramsReadsBackAndVerifiesTheImage) {
    command(sysman_cmd_va_slot, VANN_CMD_SLOT, {7});
    EXPECT_EQ(g_reply.body.code, u32{CMDARG_STATUS_DONE});
    EXPECT_EQ(g_reply.last_part, 0) << "the answer goes on";
    kernel_advance_ms(10000);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Test Command Successful",
                                                 "Slot verification passed", "|"}));
    const std::vector<u8> &slot = dsp_vann_model_slot(VANN_TEST_SLOT);
    ASSERT_GE(slot.size(), VANN_TEST_IMAGE_BYTES);
    EXPECT_EQ(std::memcmp(slot.data(), sysman_va_test_image(), VANN_TEST_IMAGE_BYTES), 0);
    const u8 *image = sysman_va_test_image();
    EXPECT_EQ(image[12], 0x53);
    EXPECT_EQ(image[13], 0xC3);
    EXPECT_EQ((std::vector<u8>(image + 254, image + 260)),
              (std::vector<u8>{0xFF, 0xFF, 0xAA, 0xAA, 0xBB, 0xBB}));
    EXPECT_EQ(image[283], 0xCC);
    EXPECT_EQ(image[284], 0xFF);
}

TEST_F(VannConsoleTest, HelpUnsupportedLettersAndTexts) {
    command(sysman_cmd_va_slot, VANN_CMD_SLOT, {});
    kernel_run_until_blocked();
    std::vector<std::string> lines = {cmdarg_text_get(&g_reply.body.arg)};
    for (const Reply &r : g_replies) lines.push_back(r.text);
    EXPECT_EQ(lines.front(), "VOICE_ANNUNCIATION_SLOT_PROGRAMMING\r");
    command(sysman_cmd_va_slot, VANN_CMD_SLOT, {2});  // E
    EXPECT_STREQ(cmdarg_text_get(&g_reply.body.arg), "Not Supported on this build");
    EXPECT_EQ(g_reply.body.code, u32{CMDARG_STATUS_DONE});
    command(sysman_cmd_va_slot, VANN_CMD_SLOT, {8});
    EXPECT_EQ(g_reply.body.code, u32{CMDARG_STATUS_BAD_PARAMETERS});

    g_replies.clear();
    for (u32 result : {0u, 5u, 7u}) {
        msg_post_call(TASK_PERS, [](void *) {});
        sysman_playback_done(result);
        kernel_run_until_blocked();
    }
    EXPECT_EQ(texts(), (std::vector<std::string>{"Playback Done", "Playback response not recognised",
                                                 "Playback Seqeunce Killed"}));
    EXPECT_STREQ(sysman_va_error_name(4), "DIRIRU_VA_ERROR_PROGRAMMING_TRANSATION_NOT_ACTIVE");
    EXPECT_STREQ(sysman_va_error_name(10), "DIRIRU_VA_ERROR --UNKNOWN--");
}

TEST_F(VannConsoleTest, RecordingDisableHoldsOneTokenUntilTheLockIsReleased) {
    msg_post_call(TASK_CP, [](void *) { vrec_init(); });
    kernel_run_until_blocked();
    struct Step {
        s32 key;
        u32 state;  // the recorder's state after it: 0 idle, 2 inhibited
    } steps[] = {{6, 2}, {6, 2}, {7, 0}, {7, 0}, {6, 2}, {7, 0}};
    for (const Step &st : steps) {
        command(sysman_cmd_recording, VANN_CMD_RECORDING, {st.key});
        EXPECT_EQ(g_reply.body.code, u32{CMDARG_STATUS_DONE});
        kernel_advance_ms(50);
        EXPECT_EQ(vrec_state(), st.state) << "after key " << st.key;
    }
    // Marks: the recording's start and end requests, answered at once without a text.
    for (s32 key : {4, 5}) {
        command(sysman_cmd_recording, VANN_CMD_RECORDING, {key});
        EXPECT_EQ(g_reply.body.code, u32{CMDARG_STATUS_DONE});
        EXPECT_EQ(cmdarg_is_tag(&g_reply.body.arg, CMDARG_TAG_TEXT), 0);
        kernel_advance_ms(50);
    }
    EXPECT_EQ(vrec_state(), 0u);
    command(sysman_cmd_recording, VANN_CMD_RECORDING, {11});
    EXPECT_EQ(g_reply.body.code, u32{CMDARG_STATUS_BAD_PARAMETERS});
}

}  // namespace
