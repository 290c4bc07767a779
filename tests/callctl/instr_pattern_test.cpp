// tests/callctl/instr_pattern_test.cpp: the test pattern generator of console command 10 against
// the DSP's model: the preamble pair and the words over and over at 1,200 bit/s, a one-word
// pattern, the refusals (missing words, the RF test state, a prefix out of range), the receive
// echo taking the transmit path, and the console gate while a pattern runs.
#include "callctl/instr_pattern.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "console/cmdarg.h"
#include "features/signalling/txpath.h"
#include "instrumentation/instr.h"
#include "instrumentation/instr_stream.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_opcodes.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/radio_hw/dsp_fixture.h"
#include "tests/support/task_call.h"

namespace {

u8 g_keyed = 1;
constexpr u16 LEVEL = 0x0321;

class InstrPatternTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
        audio_routes_reset_for_test();
        audio_path_reset_for_test();
        board_txpath_reset_for_tests();
        g_keyed = 1;
        instr_pattern_set_rf_test([] { return g_keyed; });
        task_create(TASK_CP, [](TaskMessage *) {});
        task_resume(TASK_CP);
        kernel_run_until_blocked();
        task_release(TASK_CP);
        kernel_run_until_blocked();
        dsp_opcode_set_handler(15, [](u16, const u8 *, u32) {
            msg_post_call(TASK_CP, [](void *) { board_txpath_tx_more(); });
        });
        in_cp([] {
            audio_routes_init();
            audio_participant_set_active(AUDIO_PART_TONE_A);
            audio_participant_set_active(AUDIO_PART_TONE_B);
            audio_prepare_tx_parts();
            audio_side_b_enable();
            audio_set_tone_level(LEVEL);
        });
    }
    void TearDown() override {
        in_cp([] { run({}, false); });
        instr_pattern_set_rf_test(nullptr);
        DspTest::TearDown();
    }
    static void in_cp(std::function<void()> body) {
        post_call_to_task(TASK_CP, std::move(body));
        kernel_advance_ms(100);
    }
    // Runs command 10 in the CP task: no argument, or a prefix and its words.
    static u32 run(std::vector<u16> words, bool with_prefix, u16 prefix = 0) {
        ConsoleCommandMessage c{};
        ConsoleCommandMessage r{};
        if (with_prefix) {
            cmdarg_init(&c.body.arg, CMDARG_TAG_SHORT);
            cmdarg_short_set_key(&c.body.arg, prefix);
            for (const u16 w : words) {
                cmdarg_short_append(&c.body.arg, w);
            }
        } else {
            cmdarg_init(&c.body.arg, CMDARG_TAG_EMPTY);
        }
        r.body.code = 99;
        instr_pattern_command(&c, &r);
        return r.body.code;
    }
    static u32 command(std::vector<u16> words, u16 prefix) {
        u32 code = 99;
        in_cp([&] { code = run(words, true, prefix); });
        return code;
    }
};

std::vector<u16> first(u32 n) {
    const std::vector<u16> &w = dsp_model_tone_b_words();
    return std::vector<u16>(w.begin(), w.begin() + std::min<size_t>(n, w.size()));
}

TEST_F(InstrPatternTest, PreambleThenTheWordsOverAndOverUntilStopped) {
    EXPECT_EQ(command({0x1234, 0x5678}, 0), CMDARG_STATUS_DONE);
    EXPECT_EQ(board_txpath_owner(), TXPATH_OWNER_TEST);
    EXPECT_EQ(instr_gate(), instr_is_one) << "the console takes no other command";
    kernel_advance_ms(14 * 12);  // a word every 13.3 ms
    EXPECT_EQ(first(8), (std::vector<u16>{0xAAAA, LEVEL, 0x1234, 0x5678, 0x1234, 0x5678, 0x1234,
                                          0x5678}));
    EXPECT_TRUE(dsp_model_tone_b_sending());

    in_cp([] { EXPECT_EQ(run({}, false), CMDARG_STATUS_DONE); });
    EXPECT_EQ(instr_pattern_mode(), INSTR_PATTERN_IDLE);
    EXPECT_EQ(instr_gate(), nullptr);
    EXPECT_EQ(board_txpath_owner(), TXPATH_OWNER_NONE);
    EXPECT_FALSE(dsp_model_tone_b_sending());
}

TEST_F(InstrPatternTest, PrefixOneSendsOnlyTheWordsAndOneWordFillsEverySlot) {
    EXPECT_EQ(command({0x1234, 0x5678}, 1), CMDARG_STATUS_DONE);
    kernel_advance_ms(14 * 8);
    EXPECT_EQ(first(6), (std::vector<u16>{0x1234, 0x5678, 0x1234, 0x5678, 0x1234, 0x5678}));

    dsp_model_tone_b_clear();
    EXPECT_EQ(command({0x0F0F}, 1), CMDARG_STATUS_DONE) << "a new command restarts";
    kernel_advance_ms(14 * 10);
    EXPECT_EQ(first(8), std::vector<u16>(8, 0x0F0F));
}

TEST_F(InstrPatternTest, RefusalsLeaveNothingRunning) {
    struct Case {
        const char *name;
        std::vector<u16> words;
        u16 prefix;
        u8 keyed;
        u32 code;
    };
    const Case cases[] = {
        {"no words", {}, 0, 1, CMDARG_STATUS_BAD_PARAMETERS},
        {"not in the RF test", {1}, 1, 0, CMDARG_STATUS_FAILED},
        {"preamble not in the RF test", {}, 2, 0, CMDARG_STATUS_FAILED},
        {"preamble with words", {1}, 3, 1, CMDARG_STATUS_BAD_PARAMETERS},
        {"echo in the RF test", {}, 4, 1, CMDARG_STATUS_FAILED},
        {"prefix out of range", {}, 7, 1, CMDARG_STATUS_BAD_PARAMETERS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_keyed = c.keyed;
        EXPECT_EQ(command(c.words, c.prefix), c.code);
        EXPECT_EQ(instr_pattern_mode(), INSTR_PATTERN_IDLE);
        EXPECT_EQ(instr_gate(), nullptr);
    }
}

TEST_F(InstrPatternTest, PreamblePairAndTheReceiveEcho) {
    EXPECT_EQ(command({}, 2), CMDARG_STATUS_DONE);
    EXPECT_EQ(instr_pattern_mode(), INSTR_PATTERN_PREAMBLE);
    EXPECT_EQ(instr_gate(), instr_is_one);

    g_keyed = 0;
    in_cp([] { audio_set_tone_level(DSP_TONE_SYNC_VDATA); });
    EXPECT_EQ(command({}, 6), CMDARG_STATUS_DONE);
    EXPECT_EQ(instr_pattern_mode(), INSTR_PATTERN_RUNNING);
    EXPECT_EQ(instr_stream_mode, INSTR_STREAM_HEX);
    EXPECT_EQ(board_txpath_owner(), TXPATH_OWNER_TEST);
}

}  // namespace
