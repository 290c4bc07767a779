// tests/radio_hw/audio_path_test.cpp: participants, the two tone generators and the audio stop
// word against the DSP's model; the tone records' byte images.
#include "platform/byteorder.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/audio_route.h"
#include "storage/config_db.h"
#include "tests/radio_hw/dsp_fixture.h"

namespace {

class AudioPathTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
        audio_routes_reset_for_test();
        audio_path_reset_for_test();
        threads.run([] { audio_routes_init(); });
    }
    static u32 count(u16 command) { return dsp_model_count_of(command); }
};

}  // namespace

TEST(AudioToneRecords, ByteImages) {
    u8 a[20];
    audio_tone_a_encode({.rate = 1500, .tone_count = 1, .first_tone = 0x1234,
                         .second_tone = 0x1234, .fixed = {0x99A7, 0x1333, 0x2000}, .start = 1,
                         .zero = 0, .type = 2},
                        a);
    EXPECT_EQ(std::vector<u8>(a, a + 20),
              (std::vector<u8>{0x05, 0xDC, 0x00, 0x01, 0x12, 0x34, 0x12, 0x34, 0x99, 0xA7, 0x13,
                               0x33, 0x20, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}));
    u8 b[18];
    audio_tone_b_encode({.level = 10960, .start = 0, .count = 2, .values = {1, 2, 0, 0},
                         .value = 16, .kind = 1},
                        b);
    EXPECT_EQ(std::vector<u8>(b, b + 18),
              (std::vector<u8>{0x2A, 0xD0, 0, 0, 0, 2, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0x10, 0, 1}));
}

TEST_F(AudioPathTest, ToneAWaitsForItsParticipant) {
    threads.run([] {
        audio_tone_a_set_params(2, 1000, 0);  // one tone: the second equals the first
        audio_tone_a_send_params();
    });
    EXPECT_TRUE(recorded(AUDIO_EVLOG_TONE_A_HELD));
    EXPECT_EQ(count(14), 0u);
    threads.run([] {
        audio_participant_set_active(AUDIO_PART_TONE_A);
        audio_prepare_rx_parts();
    });
    ASSERT_EQ(count(14), 1u) << "sent on the next receive preparation";
    const std::vector<u8> &r = dsp_model_audio().tone_a;
    EXPECT_EQ(be16_get(&r[2]), 1) << "tone count";
    EXPECT_EQ(be16_get(&r[6]), 1000) << "second tone";
    EXPECT_EQ(be16_get(&r[14]), 0) << "start word";

    threads.run([] {
        audio_side_a_enable();
        audio_tone_a_start();
    });
    EXPECT_EQ(be16_get(&dsp_model_audio().tone_a[14]), 1) << "the start goes out with start word 1";
    EXPECT_EQ(audio_tone_state(), AUDIO_TONE_A);
    EXPECT_EQ(audio_route_table()[63 + 20].enabled, 1) << "receive element 20 for type 2";
    threads.run([] { audio_prepare_rx_parts(); });
    EXPECT_EQ(be16_get(&dsp_model_audio().tone_a[14]), 0) << "stored again with start word 0";
    threads.run([] { audio_tone_a_stop(); });
    EXPECT_EQ(audio_route_table()[63 + 20].enabled, 0);
    EXPECT_EQ(audio_tone_state(), AUDIO_TONE_IDLE);
}

TEST_F(AudioPathTest, ToneBStartsAndStopsOnce) {
    threads.run([] { audio_tone_b_stop(); });
    EXPECT_EQ(count(80), 0u) << "no tone B running: not even command 80";
    threads.run([] {
        audio_participant_set_active(AUDIO_PART_TONE_B);
        audio_prepare_tx_parts();
        audio_side_b_enable();
        const u16 values[2] = {7, 8};
        EXPECT_EQ(audio_tone_b_set_params(3, 5), 1u);
        audio_tone_b_set_mode(0, 2, values);
        audio_tone_b_start();
        const u16 update[2] = {1, 2};
        EXPECT_EQ(audio_tone_b_send_update(2, update), 1u);
    });
    EXPECT_TRUE(dsp_model_audio().tone_b_on);
    EXPECT_EQ(be16_get(&dsp_model_audio().tone_b[4]), 2) << "count";
    EXPECT_EQ(be16_get(&dsp_model_audio().tone_b[0]), 10960) << "kind 3 takes the fixed level";
    EXPECT_EQ(audio_route_table()[15 + 5].enabled, 1) << "transmit element 5 for kind 3";
    threads.run([] { audio_tone_b_stop(); });
    EXPECT_FALSE(dsp_model_audio().tone_b_on);
    EXPECT_EQ(audio_route_table()[15 + 5].enabled, 0);
    EXPECT_EQ(audio_route_table()[15 + 12].enabled, 1);
    EXPECT_EQ(audio_tone_b_send_update(1, nullptr), 0u) << "idle: no update";
}

TEST_F(AudioPathTest, StopWordStopsOnceAndResumesWithTheLastClear) {
    threads.run([] {
        audio_set_radio_path_mode(AUDIO_RADIO_PATH_RX);
        audio_stop_word_set(AUDIO_STOP_RFCTL);
        audio_stop_word_set(AUDIO_STOP_RX_UNLOCK);
        audio_stop_word_clear(AUDIO_STOP_RFCTL);
    });
    EXPECT_EQ(count(35), 1u);
    EXPECT_FALSE(dsp_model_audio().path_running);
    EXPECT_EQ(audio_stop_word_is_clear(), 0u);
    threads.run([] { audio_stop_word_clear(AUDIO_STOP_RX_UNLOCK); });
    EXPECT_TRUE(dsp_model_audio().path_running);
    EXPECT_EQ(dsp_model_audio_word(35), 1) << "side A resumes";
    EXPECT_EQ(count(26), 1u) << "side A applied";
}

TEST_F(AudioPathTest, ParticipantsAndReceiveParameters) {
    EXPECT_EQ(audio_participant_is_ready(AUDIO_PART_SIBT_TX), 1u) << "untracked: always ready";
    threads.run([] {
        audio_participant_set_active(AUDIO_PART_SIBT_TX);
        audio_prepare_tx_parts();
        audio_participant_clear(AUDIO_PART_SIBT_TX);
    });
    EXPECT_EQ(audio_participant_is_ready(AUDIO_PART_SIBT_TX), 1u);
    EXPECT_EQ(audio_participant_is_ready(AUDIO_PART_TONE_B), 0u);
    db_init(true);  // no configuration
    threads.run([] {
        audio_rx_params_load();  // the defaults
        audio_rx_params_send();
    });
    ASSERT_EQ(count(79), 1u);
    EXPECT_EQ(dsp_model_requests().back().args[0].data,
              (std::vector<u8>{0, 4, 0x10, 0, 0x39, 0xAE, 0x4C, 0xCC, 0x3A, 0x98, 0x73, 0x33}));
    EXPECT_EQ(count(73), 0u) << "database 1 closed: no receive level";
    EXPECT_EXIT(threads.run([] { audio_send_cmd18_if_ready(); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(AUDIO_PART_TONE_B, 0));
}
