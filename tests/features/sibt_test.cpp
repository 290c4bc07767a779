// tests/features/sibt_test.cpp: the SIBT decoder's timing in the CP task on virtual time, fed with
// the DSP's tone-present and tone-absent reports: a tone that lasts the decoder duration with gaps
// under 100 ms is decoded (0x0C40 event 0), a gap of 100 ms after that ends it (event 1), a gap
// of 100 ms before it drops the count; the code and the configuration's start byte.
#include "features/signalling/sibt.h"

#include <cstring>
#include <string>
#include <vector>

#include "callctl/cp_dsp_rx.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/audio_path.h"
#include "tests/callctl/cp_fixture.h"

namespace {

class SibtTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        feat_sibt_reset_for_tests();
        SibtConfig c{};
        c.decoder_ms = 300;
        const u8 on = 1;
        in_cp([c, on] {
            feat_sibt_set_code(0x21, &on);
            feat_sibt_set_config(&c);
        }, 1);
        pers().clear();
    }
    void TearDown() override {
        in_cp([] { feat_sibt_reset_for_tests(); }, 1);
        CpTest::TearDown();
    }
    // ms of tone (on) or silence (off) after the report.
    void tone(bool on, u32 ms) {
        in_cp([on] {
            if (on) {
                feat_sibt_rx_tone_on(nullptr, 0);
            } else {
                feat_sibt_rx_tone_off(nullptr, 0);
            }
        }, ms);
    }
    // The 0x0C40 events PERS got, "0" decoded, "1" ended; each checks the code.
    static std::string events() {
        std::string s;
        for (const auto &m : pers()) {
            u16 id;
            std::memcpy(&id, m.data() + 2, 2);
            if (id != SIBT_MSG_EVENT) {
                continue;
            }
            EXPECT_EQ(m.size(), 16u);
            u32 event, code;
            std::memcpy(&event, m.data() + 8, 4);
            std::memcpy(&code, m.data() + 12, 4);
            EXPECT_EQ(code, 0x21u);
            s += std::to_string(event);
        }
        return s;
    }
};

TEST_F(SibtTest, DecodedAfterTheDurationAndEndedAfterAHundredMillisecondGap) {
    struct Step {
        bool on;
        u32 ms;
        const char *events;  // after the step
        u32 state;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    // The timers run in 10 ms ticks: each step leaves a margin of a few ticks.
    const Case cases[] = {
        {"a steady tone, then silence",
         {{true, 270, "", 1}, {true, 0, "", 1}, {false, 0, "", 2}, {true, 80, "0", 3},
          {false, 70, "0", 4}, {false, 50, "01", 5}}},
        {"a gap under 100 ms counts towards the duration",
         {{true, 200, "", 1}, {false, 50, "", 2}, {true, 20, "", 1}, {true, 90, "0", 3}}},
        {"a gap of 100 ms before the duration drops the count",
         {{true, 200, "", 1}, {false, 130, "", 0}, {true, 270, "", 1}, {true, 60, "0", 3}}},
        {"a gap under 100 ms after decoding keeps it",
         {{true, 330, "0", 3}, {false, 60, "0", 4}, {true, 200, "0", 3}, {false, 130, "01", 5}}},
    };
    for (const Case &c : cases) {
        in_cp([] {
            SibtConfig cfg = *feat_sibt_get_config();
            feat_sibt_set_config(&cfg);  // the timing starts over
        }, 1);
        pers().clear();
        u32 i = 0;
        for (const Step &s : c.steps) {
            tone(s.on, s.ms);
            EXPECT_EQ(events(), s.events) << c.what << ", step " << i;
            EXPECT_EQ(feat_sibt_timing().state, s.state) << c.what << ", step " << i;
            ++i;
        }
    }
}

TEST_F(SibtTest, CodeAndStartByte) {
    const u8 off = 0;
    in_cp([off] { feat_sibt_set_code(0x21, &off); }, 1);
    EXPECT_EQ(feat_sibt_enabled(), 0u);
    const u8 on = 1;
    in_cp([on] { feat_sibt_set_code(0x21, &on); }, 1);
    EXPECT_EQ(feat_sibt_enabled(), 1u);
    SibtConfig c{};
    c.decoder_ms = 300;
    c.start_now = 1;
    in_cp([c] { feat_sibt_set_config(&c); }, 1);
    EXPECT_EQ(events(), "0") << "a configuration with its start byte set";
}

TEST(SibtDecoderBlock, FixedBytes) {
    SibtConfig c{};
    c.confidence = 30;
    c.tone_gap = 80;
    c.mixing_freq = 10000;  // 1,000 Hz
    c.bandwidth = 1;
    c.upper_bound = 11000;  // 1,100 Hz: +100 Hz
    c.lower_bound = 5000;   // 500 Hz: -500 Hz
    u8 b[SIBT_DECODER_BLOCK_BYTES];
    feat_sibt_decoder_block(&c, b);
    const std::vector<u8> got(b, b + sizeof b);
    EXPECT_EQ(got, (std::vector<u8>{0, 30, 0, 80, 0x03, 0xE8, 0, 1, 0x03, 0x33, 0x80, 0x00, 0xF0, 0x00,
                                    0x80, 0x00}));
}

TEST_F(SibtTest, TheDecoderStartsWhenItsParticipantIsReady) {
    auto decoder_commands = [] {
        std::vector<u16> out;
        for (const DspModelRequest &r : dsp_model_requests()) {
            if (r.command == 69 || r.command == 70) {
                out.push_back(r.command);
            }
        }
        return out;
    };
    SibtConfig c{};
    c.decoder_ms = 300;
    c.mixing_freq = 10000;
    in_cp([c] {
        audio_participants_reset();
        feat_sibt_set_config(&c);
    }, 1);
    EXPECT_TRUE(decoder_commands().empty()) << "participant 10 not ready";
    in_cp([c] {
        audio_participant_set_active(AUDIO_PART_SIBT_RX);
        audio_prepare_rx_parts();
        feat_sibt_set_config(&c);
    }, 1);
    EXPECT_EQ(decoder_commands(), (std::vector<u16>{69, 70}));
    u8 expected[SIBT_DECODER_BLOCK_BYTES];
    feat_sibt_decoder_block(&c, expected);
    for (const DspModelRequest &r : dsp_model_requests()) {
        if (r.command == 69) {
            ASSERT_FALSE(r.args.empty());
            EXPECT_EQ(r.args[0].data, std::vector<u8>(expected, expected + sizeof expected));
        }
    }
}

}  // namespace

TEST_F(SibtTest, TheDetectionReportSetsTheDetectedByteAndTellsTheGate) {
    static std::vector<u32> events;
    events.clear();
    struct Case {
        u8 value;
        u32 size;
        u32 detected;
    };
    in_cp([] { feat_sibt_set_gate_hook([](u32 e) { events.push_back(e); }); }, 1);
    for (const Case c : {Case{1, 12, 1}, Case{0, 9, 0}, Case{1, 8, 0} /* too short: dropped */}) {
        in_cp([&] {
            u8 record[12] = {};
            record[8] = c.value;
            feat_sibt_on_detect(record, c.size);
        }, 1);
        EXPECT_EQ(feat_sibt_detected(), c.detected) << c.size;
    }
    EXPECT_EQ(events, (std::vector<u32>{6, 7}));
    in_cp([] { feat_sibt_set_gate_hook(nullptr); }, 1);
}

namespace {

std::vector<u32> g_encoder_events;
void encoder_done(u32 event, u32 value) { g_encoder_events.push_back(event << 16 | value); }

}  // namespace

TEST_F(SibtTest, TheEncoderSendsTheConfiguredToneForItsDuration) {
    SibtConfig c{};
    c.encoder_freq = 18500;
    c.encoder_ms = 200;
    c.level = 0x0123;
    g_encoder_events.clear();
    const size_t before = dsp_model_count_of(68);
    u32 ready = 9, routed = 9;
    in_cp([&] {
        feat_sibt_set_config(&c);
        feat_sibt_set_mode(0);
        ready = feat_sibt_encode_start(encoder_done, 0, 0);
        routed = feat_sibt_encode_routes();
    }, 1);
    EXPECT_EQ(ready, 1u);
    EXPECT_EQ(routed, 1u);
    ASSERT_EQ(dsp_model_count_of(68), before + 1);
    for (const DspModelRequest &r : dsp_model_requests()) {
        if (r.command == 68) {
            ASSERT_FALSE(r.args.empty());
            EXPECT_EQ(r.args[0].data, (std::vector<u8>{0x01, 0x23, 0x48, 0x44}));  // 18500
        }
    }
    kernel_advance_ms(150);
    EXPECT_TRUE(g_encoder_events.empty()) << "the tone still sounds";
    kernel_advance_ms(100);
    EXPECT_EQ(g_encoder_events, (std::vector<u32>{7u << 16}));

    // Mode 3 without the flag: no tone, stopped at once with the callback.
    g_encoder_events.clear();
    in_cp([&] {
        feat_sibt_set_mode(3);
        (void)feat_sibt_encode_start(encoder_done, 0, 0);
        routed = feat_sibt_encode_routes();
    }, 1);
    EXPECT_EQ(routed, 0u);
    EXPECT_EQ(g_encoder_events, (std::vector<u32>{7u << 16}));

    // A new configuration cancels a running encoder without the callback.
    g_encoder_events.clear();
    in_cp([&] {
        feat_sibt_set_mode(0);
        (void)feat_sibt_encode_start(encoder_done, 0, 0);
        (void)feat_sibt_encode_routes();
        feat_sibt_set_config(&c);
    }, 300);
    EXPECT_TRUE(g_encoder_events.empty());
}

TEST_F(SibtTest, AChannelWithoutAConfigurationLoadsTheDecoderDefaults) {
    static std::vector<u32> gate;
    gate.clear();
    SibtConfig out{};
    in_cp([&out] {
        feat_sibt_set_gate_hook([](u32 event) { gate.push_back(event); });
        feat_sibt_load_channel(0, 0, &out);
        feat_sibt_set_gate_hook(nullptr);
    }, 1);
    EXPECT_EQ(out.confidence, 30);
    EXPECT_EQ(out.tone_gap, 80);
    EXPECT_EQ(out.decoder_enabled, 0);
    EXPECT_EQ(out.encoder_freq, 0);
    EXPECT_EQ(gate, (std::vector<u32>{7}));
}

// The DSP's tone reports reach the decoder's timing (the one tone timing record) through call
// control's dispatch.
TEST_F(SibtTest, TheDspsToneReportsReachTheDecoderTiming) {
    send(CP_MSG_START_BASE, {1});
    kernel_advance_ms(200);
    pers().clear();
    const u8 zero[2] = {};
    dsp_model_send_unsolicited(SIBT_OP_TONE_ON, zero, sizeof zero);
    kernel_advance_ms(350);
    EXPECT_EQ(events(), "0") << "decoded after the 300 ms decoder duration";
    dsp_model_send_unsolicited(SIBT_OP_TONE_OFF, zero, sizeof zero);
    kernel_advance_ms(150);
    EXPECT_EQ(events(), "01") << "ended after a 100 ms gap";
}
