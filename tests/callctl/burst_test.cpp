// tests/callctl/burst_test.cpp: the audio word burst sender against the DSP's model: five bytes
// go as 0xAAAA, the level word and three data words (the last padded with 0x55) in chunks of 4
// and 1 words; the claim while another owner holds the path; a start with nothing loaded.
#include "callctl/burst.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/dsp_opcodes.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/radio_hw/dsp_fixture.h"
#include "tests/support/task_call.h"

namespace {

constexpr u16 LEVEL = 0x3B28;
u32 g_client_more = 0;
std::vector<u16> g_sent_after;

class BurstTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
        audio_routes_reset_for_test();
        audio_path_reset_for_test();
        board_txpath_reset_for_tests();
        g_client_more = 0;
        g_sent_after.clear();
        for (u32 task : {TASK_CP, TASK_PERS}) {
            task_create(task, [](TaskMessage *) {});
            task_resume(task);
        }
        kernel_run_until_blocked();
        for (u32 task : {TASK_CP, TASK_PERS}) {
            task_release(task);
        }
        kernel_run_until_blocked();
        dsp_opcode_set_handler(15, [](u16, const u8 *, u32) {
            msg_post_call(TASK_CP, [](void *) {
                board_txpath_tx_more();
                g_sent_after.push_back(burst_sent());
            });
        });
        in_cp([] {
            audio_routes_init();
            audio_participant_set_active(AUDIO_PART_TONE_A);
            audio_participant_set_active(AUDIO_PART_TONE_B);
            audio_prepare_tx_parts();
            audio_side_b_enable();
            audio_set_tone_level(LEVEL);
            audio_tone_b_set_params(0, 16);  // the client sets the data tone up
        });
    }
    void TearDown() override {
        in_cp([] { burst_release(); });
        DspTest::TearDown();
    }
    static void in_cp(std::function<void()> body) {
        post_call_to_task(TASK_CP, std::move(body));
        kernel_advance_ms(100);
    }
};

TEST_F(BurstTest, FiveBytesGoAsChunksOfFourAndOneWords) {
    TxPathTable client{};
    client.tx_more = [] { ++g_client_more; };
    in_cp([&] {
        EXPECT_EQ(burst_claim(TXPATH_OWNER_BURST, &client), 0u);
        EXPECT_EQ(burst_claim(TXPATH_OWNER_TEST, &client), TXPATH_OWNER_BURST)
            << "the holder's id";
        burst_start();  // nothing loaded: nothing happens
        EXPECT_EQ(burst_state(), BURST_IDLE);
        const u8 bytes[] = {1, 2, 3, 4, 5};
        burst_load(bytes, 5);
        EXPECT_EQ(burst_count(), 5);
        burst_start();
        EXPECT_EQ(burst_sent(), 4);
    });
    kernel_advance_ms(200);
    EXPECT_EQ(dsp_model_tone_b_words(),
              (std::vector<u16>{0xAAAA, LEVEL, 0x0102, 0x0304, 0x0555}));
    ASSERT_GE(g_sent_after.size(), 1u);
    EXPECT_EQ(g_sent_after[0], 5) << "the second chunk is one word";
    EXPECT_EQ(burst_state(), BURST_SENT);
    EXPECT_EQ(g_client_more, 1u) << "the client hears that all words went";
}

TEST_F(BurstTest, LongDataIsCutTo1022WordsAndTheLevelParameterHasItsDefault) {
    std::vector<u8> big(3000, 0x11);
    in_cp([&] { burst_load(big.data(), static_cast<u32>(big.size())); });
    EXPECT_EQ(burst_count(), BURST_DATA_WORDS_MAX + 2);
    EXPECT_EQ(burst_buffer()[BURST_WORDS - 1], 0x1111);
    u32 value = 0;
    EXPECT_EQ(burst_level_param(&value), 0u);
    EXPECT_EQ(value, BURST_LEVEL_DEFAULT);
}

}  // namespace
