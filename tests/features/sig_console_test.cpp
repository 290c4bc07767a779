// tests/features/sig_console_test.cpp: the tone signalling commands typed on the console and run
// in the CP task: the SIBT encoder and decoder configuration (help texts, shown and set values,
// applied only with 99), the class-1 tone timing and a timed tone sequence as the DSP commands
// 65 (tone), 66 (tone off) and 67 (timing) in virtual time.
#include "features/signalling/sig_console.h"

#include <string>
#include <vector>

#include "features/signalling/sibt.h"
#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "platform/hw/dsp/dsp_model.h"
#include "tests/callctl/instr_console_fixture.h"

namespace {

class SigConsoleTest : public InstrConsoleTest {
  protected:
    void SetUp() override {
        InstrConsoleTest::SetUp();
        in_cp([] {
            sig_console_reset_for_tests();
            feat_sibt_reset_for_tests();
            sig_console_register();
        }, 1);
    }
    void TearDown() override {
        in_cp([] {
            sig_console_reset_for_tests();
            systab_set_channel_mode(SYSTAB_MODE_IDLE);
        }, 1);
        InstrConsoleTest::TearDown();
    }
    static std::string last_text(const std::vector<Reply> &r) {
        return r.empty() ? "?" : r.back().text;
    }
    static u32 code(const std::vector<Reply> &r) { return r.empty() ? 99 : r.back().code; }
};

TEST_F(SigConsoleTest, SibtConfigurationIsEditedAndAppliedWithNinetyNine) {
    auto r = type("361");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text, "SIBT Encoder Configuration\r361 1 Frequency - Hz*10\r"
                         "361 2 Duration - milliseconds\r361 3 Lead in delay - milliseconds");
    EXPECT_EQ(r[1].text, "361 99 Set up SIBT Encoder");
    EXPECT_EQ(code(type("361 1 18500")), 0u);
    EXPECT_EQ(last_text(type("361 1")), "Frequency. 18500");
    EXPECT_EQ(feat_sibt_get_config()->encoder_freq, 0) << "not applied before 99";
    EXPECT_EQ(code(type("361 99 5")), 0u) << "a value with 99 is ignored";
    EXPECT_EQ(feat_sibt_get_config()->encoder_freq, 18500);

    EXPECT_EQ(code(type("362 1 1500")), 0u);
    EXPECT_EQ(last_text(type("362 1")), "Mixing Frequency. 1500");
    EXPECT_EQ(code(type("362 5 30 80")), 0u);
    EXPECT_EQ(last_text(type("362 5")), "Confidence time tone, gap. 30 80");
    EXPECT_EQ(code(type("362 99 1")), 3u) << "{C02}";
    EXPECT_EQ(code(type("362 99")), 0u);
    EXPECT_EQ(feat_sibt_get_config()->mixing_freq, 15000);
    EXPECT_EQ(feat_sibt_get_config()->tone_gap, 80);
    EXPECT_EQ(code(type("362 7")), 3u);
}

TEST_F(SigConsoleTest, ToneTimingAndATimedSequenceInChannelModeOne) {
    // (The console's grammar refuses values out of range before the command runs.)
    EXPECT_EQ(code(type("510 50 30")), 4u) << "not channel mode 1";
    in_cp([] { systab_set_channel_mode(SYSTAB_MODE_SEQ_CALL); }, 1);
    const size_t before = dsp_model_requests().size();
    EXPECT_EQ(code(type("510 50 30")), 0u);
    ASSERT_GT(dsp_model_requests().size(), before);
    EXPECT_EQ(dsp_model_requests().back().command, 67);

    // 12-3: code 1 for 50 ms, code 2 for 50 ms, a 30 ms gap, code 3 for 50 ms, then the end.
    const size_t from = dsp_model_requests().size();
    auto r = type("502 50 30 12-3", 400);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().code, 0u);
    EXPECT_EQ(r.back().last, 1u);
    struct Step {
        u16 command;
        u16 code;
        u64 ms;
    };
    std::vector<Step> steps;
    const auto &all = dsp_model_requests();
    const u64 t0 = all[from].time_ns;
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].command == 65 || all[i].command == 66) {
            const u16 v = all[i].command == 65 && !all[i].args.empty()
                              ? static_cast<u16>(all[i].args[0].data[0] << 8 |
                                                 all[i].args[0].data[1])
                              : 0;
            steps.push_back({all[i].command, v, (all[i].time_ns - t0) / 1'000'000});
        }
    }
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].command, 65);
    EXPECT_EQ(steps[0].code, 1);
    EXPECT_EQ(steps[1].code, 2);
    EXPECT_NEAR(static_cast<double>(steps[1].ms - steps[0].ms), 50, 10);
    EXPECT_EQ(steps[2].command, 66) << "the gap ends the tone";
    EXPECT_NEAR(static_cast<double>(steps[2].ms - steps[1].ms), 50, 10);
    EXPECT_EQ(steps[3].code, 3);
    EXPECT_NEAR(static_cast<double>(steps[3].ms - steps[2].ms), 30, 10);
    EXPECT_EQ(steps[4].command, 66);

    // A character outside the alphabet ends the sequence with "{C02}" after the tones sent.
    r = type("502 50 30 1Z", 200);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().code, 3u);
}

}  // namespace

namespace {

// Radio channel control as the test sees it: the request is kept; the test grants it, and once
// its pre-delay (the lead-in) has run the class's expiry action starts the tone.
struct Seen {
    u32 submits, ended;
    u16 lead_in;
    u32 mode_class;
};
Seen g_seen{};
SigCompletion g_done = nullptr;
u32 client(u32) { return 3; }
void granted(u32, u8, u32, u32 mode_class, u16 lead, u16, u8, u8, u8, SigCompletion done) {
    ++g_seen.submits;
    g_seen.lead_in = lead;
    g_seen.mode_class = mode_class;
    g_done = done;
}
void ended(u32, u32) { ++g_seen.ended; }
const SigCallOps kRf{client, granted, nullptr, ended, nullptr};

TEST_F(SigConsoleTest, TheSibtTestTransmissionSendsTheEncodersToneAfterItsConfiguration) {
    g_seen = {};
    EXPECT_EQ(type("361 1 18500").back().code, 0u);
    EXPECT_EQ(type("361 2 100").back().code, 0u);
    EXPECT_EQ(type("361 3 40").back().code, 0u);
    EXPECT_EQ(type("361 99").back().code, 0u);
    in_cp([] { sig_set_call_ops(&kRf); }, 1);
    const size_t before = dsp_model_count_of(68);
    type("360", 10);
    in_cp([] {
        g_done(1);
        feat_sibt_tx_begin();
    }, 300);
    in_cp([] { sig_set_call_ops(nullptr); }, 1);
    const auto r = replies();
    ASSERT_EQ(r.size(), 2u) << "the handler's reply, then the final one";
    EXPECT_EQ(r[0].last, 0u);
    EXPECT_EQ(r[1].id, SIG_CONSOLE_ID_360);
    EXPECT_EQ(r[1].last, 1u);
    EXPECT_EQ(g_seen.lead_in, 40);
    EXPECT_EQ(g_seen.mode_class, u32{SIBT_MODE_CLASS});
    EXPECT_EQ(dsp_model_count_of(68), before + 1) << "DSP command 68: the encoder's tone";
    EXPECT_EQ(g_seen.ended, 1u) << "the tone's end ends the transmission";
}

}  // namespace

TEST_F(SigConsoleTest, TestModeAndSignallingPattern) {
    // The console's grammar refuses other values and shapes before the handler.
    EXPECT_EQ(code(type("357 13")), 0u);
    EXPECT_EQ(systab_test_mode(), 13u);
    EXPECT_EQ(code(type("357 0")), 0u);
    EXPECT_EQ(systab_test_mode(), 0u);

    EXPECT_EQ(code(type("504 rc-s")), 0u);
    const u8 *p = nullptr;
    ASSERT_EQ(sigpat_pattern(&p), 4u);
    EXPECT_EQ((std::vector<u8>(p, p + 4)), (std::vector<u8>{0, 1, 3, 2}));
    EXPECT_EQ(code(type("504 SS")), 0u);
    ASSERT_EQ(sigpat_pattern(&p), 2u);
    EXPECT_EQ(p[1], 2);
}
