// tests/features/sigprof_test.cpp: tone-sequence signalling. The tone codes of the profile's
// table, the receive windows' sizes and merging, the DSP tone records, the transmit requests
// with the tone chosen by index, by text or by default, and the DSP commands 127 and 71.
#include "features/signalling/sigprof.h"

#include <gtest/gtest.h>

#include <vector>

#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_path.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/radio_hw/dsp_fixture.h"

TEST(SigprofTable, ToneCodes) {
    struct Row {
        u16 code;
        u8 kind;
        u16 type;
        u16 partner;
    };
    const Row rows[] = {
        {1, 1, 1, 0},  {2, 0, 1, 2},  {3, 0, 1, 3},  {4, 0, 1, 4},  {5, 1, 2, 0},  {6, 0, 2, 1},
        {7, 0, 2, 3},  {8, 0, 2, 4},  {9, 1, 3, 0},  {10, 0, 3, 1}, {11, 0, 3, 2}, {12, 0, 3, 4},
        {13, 1, 4, 0}, {14, 0, 4, 1}, {15, 0, 4, 2}, {16, 0, 4, 3},
    };
    for (const Row &r : rows) {
        SigToneEntry e{};
        ASSERT_TRUE(feat_sigprof_tone_entry(r.code, &e));
        EXPECT_EQ(e.kind, r.kind) << r.code;
        EXPECT_EQ(e.type, r.type) << r.code;
        EXPECT_EQ(e.partner, r.partner) << r.code;
    }
    SigToneEntry e{};
    EXPECT_FALSE(feat_sigprof_tone_entry(17, &e));
}

TEST(SigprofWindows, SizeCodesAndMerging) {
    EXPECT_EQ(feat_sigprof_size_code(4), 4u);
    EXPECT_EQ(feat_sigprof_size_code(5), 8u);
    EXPECT_EQ(feat_sigprof_size_code(12), 256u);
    EXPECT_EQ(feat_sigprof_size_code(16), 2048u);
    EXPECT_EQ(feat_sigprof_size_code(17), 17u);

    SigActiveProfile a{};
    for (u32 i = 0; i < SIGPROF_WINDOWS; ++i) {
        a.lower[i] = SIGPROF_BOUND_EMPTY;
        a.upper[i] = SIGPROF_BOUND_EMPTY;
    }
    const u16 lower[] = {100, 200, 200, 200, 300};
    const u16 sizes[] = {1, 2, 4, 8, 16};
    for (u32 i = 0; i < 5; ++i) {
        a.lower[i] = lower[i];
        a.upper[i] = static_cast<u16>(lower[i] + 50 + i);
        a.size_codes[i] = sizes[i];
        a.values[i] = static_cast<u16>(i);
    }
    feat_sigprof_merge_windows(&a);
    EXPECT_EQ(a.lower[0], 100u);
    EXPECT_EQ(a.lower[1], 200u);
    EXPECT_EQ(a.size_codes[1], 2u | 4u | 8u) << "equal lower bounds join, size bits ORed";
    EXPECT_EQ(a.upper[1], 251u) << "the first window of the run keeps its upper bound";
    EXPECT_EQ(a.lower[2], 300u) << "later windows moved down";
    EXPECT_EQ(a.size_codes[2], 16u);
    EXPECT_EQ(a.values[2], 4u);
    for (u32 i = 3; i < SIGPROF_WINDOWS; ++i) {
        EXPECT_EQ(a.lower[i], SIGPROF_BOUND_EMPTY) << i;
        EXPECT_EQ(a.size_codes[i], 0u) << i;
    }
    // Empty windows never merge with each other.
    SigActiveProfile empty{};
    for (u32 i = 0; i < SIGPROF_WINDOWS; ++i) {
        empty.lower[i] = SIGPROF_BOUND_EMPTY;
        empty.size_codes[i] = static_cast<u16>(i);
    }
    feat_sigprof_merge_windows(&empty);
    EXPECT_EQ(empty.size_codes[15], 15u);
}

TEST(SigprofRecords, KindsAndBytes) {
    struct Case {
        u16 a, da, gap, b, db;
        SigToneRecord expected;
    };
    const Case cases[] = {
        {68, 1000, 0, 0, 0, {1, 68, 0, 0, 1000, 0, 0}},            // single tone
        {12, 300, 0, 34, 400, {1, 12, 0, 0, 300, 0, 0}},           // no gap: single
        {12, 300, 100, 34, 400, {3, 12, 255, 100, 300, 34, 400}},  // two tones
        {12, 300, 100, 0, 400, {2, 12, 100, 0, 300, 400, 0}},      // tone, gap, second duration
    };
    for (const Case &c : cases) {
        const SigToneRecord r = feat_sigprof_tx_record(c.a, c.da, c.gap, c.b, c.db);
        EXPECT_EQ(r.kind, c.expected.kind);
        EXPECT_EQ(r.word2, c.expected.word2);
        EXPECT_EQ(r.word3, c.expected.word3);
        EXPECT_EQ(r.duration_a, c.expected.duration_a);
        EXPECT_EQ(r.word5, c.expected.word5);
        EXPECT_EQ(r.word6, c.expected.word6);
    }
    u8 bytes[SIGPROF_TONE_RECORD_BYTES];
    feat_sigprof_encode_record(cases[2].expected, bytes);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 14),
              (std::vector<u8>{0, 3, 0, 12, 0, 255, 0, 100, 0x01, 0x2C, 0, 34, 0x01, 0x90}));
}

namespace {

struct Submitted {
    u32 value, slot, mode_class, duration, hold, a, c;
};
std::vector<Submitted> g_submitted;
std::vector<u32> g_refused;

const SigCallOps kFakeOps{
    .register_client = nullptr,
    .submit_request =
        [](u32 value, u8 slot, u32, u32 mode_class, u16 duration, u16 hold, u8 a, u8, u8 c,
           SigCompletion) { g_submitted.push_back({value, slot, mode_class, duration, hold, a, c}); },
    .refuse_request = [](u32, u32, u32, u32, u8, u8, u32 reason) { g_refused.push_back(reason); },
    .end_request = nullptr,
    .current_channel = nullptr,
};

class SigprofTxTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_submitted.clear();
        g_refused.clear();
        feat_sigprof_reset_for_tests();
        sig_set_call_ops(&kFakeOps);
        SignallingProfile p{};
        p.tone_a_ms = 300;
        p.tone_b_ms = 400;
        p.gap_ms = 100;
        p.single_ms = 500;
        p.pre_delay_ms = 250;
        p.post_delay_ms = 150;
        feat_sigprof_set_loaded_for_tests(p);
    }
    void TearDown() override {
        sig_set_call_ops(nullptr);
        BoardLayerTest::TearDown();
    }
    static SignalTxDescriptor request(u16 tone, u32 text, u16 options) {
        SignalTxDescriptor d{};
        d.kind = 15;
        d.value = 9;
        d.client_slot = 2;
        d.arg_word = tone;
        d.arg2 = text;
        d.options = options;
        return d;
    }
};

}  // namespace

TEST_F(SigprofTxTest, ToneByTextByDefaultOrNone) {
    feat_sigprof_tx_request(request(SIGPROF_TONE_TEXT, 0x31323334, 0));  // "1234"
    ASSERT_EQ(g_submitted.size(), 1u);
    SigToneRecord r = feat_sigprof_record_for_tests();
    EXPECT_EQ(r.kind, 3u);
    EXPECT_EQ(r.tone_a, 12u);
    EXPECT_EQ(r.word5, 34u);
    EXPECT_EQ(r.duration_a, 300u) << "the two-tone durations";
    EXPECT_EQ(r.word6, 400u);
    EXPECT_EQ(r.word3, 100u);
    EXPECT_EQ(g_submitted[0].mode_class, 6u);
    EXPECT_EQ(g_submitted[0].duration, 250u) << "pre-delay";
    EXPECT_EQ(g_submitted[0].hold, 150u) << "post-delay";

    feat_sigprof_tx_request(request(SIGPROF_TONE_DEFAULT, 0, SYSTAB_OPT_13 | SYSTAB_OPT_EMERGENCY));
    ASSERT_EQ(g_submitted.size(), 2u);
    r = feat_sigprof_record_for_tests();
    EXPECT_EQ(r.kind, 1u);
    EXPECT_EQ(r.tone_a, 68u);
    EXPECT_EQ(r.duration_a, 1000u);
    EXPECT_EQ(g_submitted[1].duration, 0u) << "option 13: no pre-delay";
    EXPECT_EQ(g_submitted[1].a, 1u) << "the emergency bit";

    // A text that is not two numbers gives the plain channel request.
    feat_sigprof_tx_request(request(SIGPROF_TONE_TEXT, 0x31324142, SYSTAB_OPT_PRIORITY));
    EXPECT_EQ(g_submitted.size(), 2u);
    ASSERT_EQ(g_refused.size(), 1u);
    EXPECT_EQ(g_refused[0], 0x0800u);
}

// ---------------------------------------------------------------------------------------------
// The DSP side: the tone record is played once the transmission runs, stopped when it ends, and
// the receive windows go out only for an active tone-sequence profile with its participant ready.

namespace {

class SigprofDspTest : public DspTest {
  protected:
    void SetUp() override {
        DspTest::SetUp();
        start_dsp();
        audio_path_reset_for_test();
        feat_sigprof_reset_for_tests();
        g_submitted.clear();
        sig_set_call_ops(&kFakeOps);
    }
    void TearDown() override {
        sig_set_call_ops(nullptr);
        DspTest::TearDown();
    }
};

}  // namespace

TEST_F(SigprofDspTest, ToneRecordPlaysOnceAndStops) {
    SignallingProfile p{};
    p.single_ms = 500;
    p.post_delay_ms = 100;
    feat_sigprof_set_loaded_for_tests(p);
    SignalTxDescriptor d{};
    d.arg_word = SIGPROF_TONE_DEFAULT;
    feat_sigprof_tx_request(d);
    ASSERT_EQ(g_submitted.size(), 1u);
    threads.run([] {
        feat_sigprof_tx_send();
        feat_sigprof_tx_send();  // the running flag: once
    });
    EXPECT_EQ(dsp_model_count_of(127), 1u);
    EXPECT_EQ(dsp_model_tone_sequence(),
              (std::vector<u8>{0, 1, 0, 68, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0, 0}));
    EXPECT_EQ(feat_tx_lockout_active(), 1u) << "the PTT sources wait while the tone runs";
    threads.run([] { feat_sigprof_tx_stopped(); });
    EXPECT_EQ(dsp_model_count_of(127), 2u);
    EXPECT_EQ(dsp_model_tone_sequence()[1], 0u) << "the empty record stops it";
    EXPECT_EQ(feat_tx_lockout_active(), 0u);
}

TEST_F(SigprofDspTest, ATwoToneRequestSendsCommand127WithItsFourteenByteRecord) {
    SignallingProfile p{};
    p.tone_a_ms = 300;
    p.tone_b_ms = 400;
    p.gap_ms = 100;
    feat_sigprof_set_loaded_for_tests(p);
    SignalTxDescriptor d{};
    d.arg_word = SIGPROF_TONE_TEXT;
    d.arg2 = 0x31323334;  // "1234": tones 12 and 34
    feat_sigprof_tx_request(d);
    ASSERT_EQ(g_submitted.size(), 1u);
    threads.run([] { feat_sigprof_tx_send(); });
    EXPECT_EQ(dsp_model_count_of(127), 1u);
    EXPECT_EQ(dsp_model_tone_sequence(),
              (std::vector<u8>{0, 3, 0, 12, 0, 255, 0, 100, 0x01, 0x2C, 0, 34, 0x01, 0x90}));
    threads.run([] { feat_sigprof_tx_stopped(); });
}

TEST_F(SigprofDspTest, ReceiveWindowsNeedTheActiveProfileAndTheParticipant) {
    threads.run([] { feat_sigprof_rx_record_send(); });
    EXPECT_EQ(dsp_model_count_of(71), 0u) << "no active tone-sequence profile";
    SignallingProfile p{};
    p.tone_format = 1;
    threads.run([&] {
        feat_sigprof_activate(p, SYSTAB_MODE_TONE_SEQ);
        feat_sigprof_rx_record_send();
    });
    EXPECT_EQ(dsp_model_count_of(71), 0u) << "participant 9 not in the path";
    threads.run([] {
        audio_participant_set_function(AUDIO_PART_SIGCLS_RX2, feat_sigprof_rx_record_send);
        audio_participant_set_active(AUDIO_PART_SIGCLS_RX2);
        audio_prepare_rx_parts();
    });
    ASSERT_EQ(dsp_model_count_of(71), 1u) << "sent as the receive path is prepared";
    const std::vector<u8> &r = dsp_model_tone_windows();
    ASSERT_EQ(r.size(), SIGPROF_RX_RECORD_BYTES);
    EXPECT_EQ(r[1], 50u) << "correction a";
    EXPECT_EQ(r[7], 1u) << "detector option of the second tone format";
    EXPECT_EQ(r[40] << 8 | r[41], SIGPROF_BOUND_EMPTY) << "no windows programmed";
    threads.run([&] {
        feat_sigprof_activate(p, SYSTAB_MODE_OTHER_NET);
        feat_sigprof_rx_record_send();
    });
    EXPECT_EQ(dsp_model_count_of(71), 1u) << "mode 5 sends no windows";
}
