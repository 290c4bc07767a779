// tests/features/sig1_tx_test.cpp: class-1 transmit sequences: the DSP sequence record's bytes
// (durations by class, repeat tones, the group symbol, a leading gap), kind-6 texts and their
// refusals, the plain-channel answers, and a granted sequence played by the DSP model whose audio
// multimon-ng decodes as the digits asked (CCIR with 100 ms tones, ZVEI1 with 70 ms tones).
#include "features/signalling/sig1_tx.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "features/signalling/sig_ops.h"
#include "features/signalling/systab.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_audio.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_path.h"
#include "tests/callctl/cp_fixture.h"

namespace {

Sig1ClassData class_data(u16 tone_ms) {
    Sig1ClassData c{};
    c.valid = 1;
    c.tone_ms = tone_ms;
    c.gap_ms = 40;
    c.repeat_symbol = DSP_TONE_REPEAT;
    c.group_symbol = 12;
    c.first_multiplier = 2;
    c.long_tone_ms = 800;
    c.lead_delay = 30;
    c.tail_delay = 50;
    c.second_code = SIG1_SYM_SILENT;
    return c;
}

Sig1Pending pending_of(const std::vector<u32> &symbols, const std::vector<u32> &classes) {
    Sig1Pending p{};
    p.count = static_cast<u32>(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
        p.symbols[i] = symbols[i];
        p.classes[i] = classes[i];
    }
    return p;
}

// Entries of a record as {symbol, ms}.
std::vector<std::pair<u32, u32>> entries_of(const u8 *r) {
    std::vector<std::pair<u32, u32>> out;
    for (u32 i = 0; i + 2 < be16_get(r + 82); ++i) {
        const u8 e = r[2 + 2 * (i / 2) + ((i & 1u) != 0 ? 0 : 1)];
        out.emplace_back(e & 0x1Fu, be16_get(r + 66 + 2 * (e >> 5)));
    }
    return out;
}

using E = std::pair<u32, u32>;

TEST(Sig1TxRecord, DurationsRepeatTonesAndTheGroupSymbol) {
    struct Case {
        const char *what;
        std::vector<u32> symbols, classes;
        u8 option_b;
        u32 silent;
        std::vector<E> entries;
        u32 group_sent;
    };
    const Case cases[] = {
        {"two equal digits: digit and repeat; three: digit, repeat, digit",
         {1, 1, 2, 2, 2}, {6, 6, 6, 6, 6}, 0, 0,
         {{1, 100}, {14, 100}, {2, 100}, {14, 100}, {2, 100}}, 0},
        {"a leading gap is dropped; a gap keeps the next equal digit",
         {16, 3, 16, 3}, {2, 6, 2, 6}, 0, 0, {{3, 100}, {16, 40}, {3, 100}}, 0},
        {"class 0 with the first-tone multiplier; 4 the long pause; 5 the long tone",
         {4, 5, 6}, {0, 4, 5}, 0x80, 0, {{4, 200}, {5, 500}, {6, 800}}, 0},
        {"the first group symbol sounds three tone times",
         {17, 1, 17}, {6, 6, 6}, 0, 0, {{12, 300}, {1, 100}, {12, 100}}, 1},
        {"class 3 is silent with silent gaps", {7, 8}, {3, 6}, 0, 1, {{22, 100}, {8, 100}}, 0},
    };
    for (const Case &c : cases) {
        Sig1ClassData d = class_data(100);
        d.option_b = c.option_b;
        u8 r[SIG1_DSP_RECORD_BYTES];
        u32 group = 9;
        ASSERT_EQ(sig1_build_dsp_sequence(pending_of(c.symbols, c.classes), d, c.silent, r, &group),
                  1u)
            << c.what;
        EXPECT_EQ(entries_of(r), c.entries) << c.what;
        EXPECT_EQ(group, c.group_sent) << c.what;
        // Word 0: the tone duration's index (1) high, the gap's (0) in bits 5-7, 0x1010.
        EXPECT_EQ(be16_get(r), 0x3010) << c.what;
        EXPECT_EQ(be16_get(r + 66), 40) << c.what;
        EXPECT_EQ(be16_get(r + 68), 100) << c.what;
        EXPECT_EQ(be16_get(r + 84), 0) << c.what;
    }
    // Fixed bytes of "12": word 1 holds entry 0 (symbol 1, index 1) low, entry 1 high.
    u8 r[SIG1_DSP_RECORD_BYTES];
    u32 group = 0;
    ASSERT_EQ(sig1_build_dsp_sequence(pending_of({1, 2}, {6, 6}), class_data(100), 0, r, &group),
              1u);
    EXPECT_EQ(r[2], 0x22);
    EXPECT_EQ(r[3], 0x21);
    EXPECT_EQ(be16_get(r + 82), 4);
}

TEST(Sig1TxRecord, NumbersAndCharacters) {
    u32 out[3];
    EXPECT_EQ(sig1_format_number(7, 2, out), 1u);
    EXPECT_EQ((std::vector<u32>(out, out + 3)), (std::vector<u32>{0, 7, SIG1_SYM_END}));
    EXPECT_EQ(sig1_format_number(15, 1, out), 1u);
    EXPECT_EQ(out[0], 15u);
    EXPECT_EQ(sig1_format_number(50, 1, out), 1u);
    EXPECT_EQ(out[0], u32{SIG1_SYM_END});
    EXPECT_EQ(sig1_format_number(101, 1, out), 0u);
    EXPECT_EQ(sig1_format_number(100, 2, out), 1u);
    EXPECT_EQ(sig1_format_number(3, 3, out), 0u);
    u32 s = 0;
    EXPECT_EQ(sig1_char_to_symbol(&s, 'G'), 1u);
    EXPECT_EQ(s, u32{SIG1_SYM_GROUP});
    EXPECT_EQ(sig1_char_to_symbol(&s, 'g'), 0u);
}

// ---- requests in the CP task --------------------------------------------------------------

struct Submitted {
    u32 count, refused, flags;
    u16 lead, tail;
};
Submitted g_sub{};
const char *g_text = nullptr;
const char *text_of(u32 handle) { return handle == 1 ? g_text : nullptr; }
void submit(u32, u8, u32, u32, u16 lead, u16 tail, u8, u8, u8, SigCompletion done) {
    ++g_sub.count;
    g_sub.lead = lead;
    g_sub.tail = tail;
    done(1);
}
void refuse(u32, u32, u32, u32, u8, u8, u32 reason) {
    ++g_sub.refused;
    g_sub.flags = reason;
}
u32 g_ended = 0;
void end_request(u32, u32) { ++g_ended; }
const SigCallOps kOps{nullptr, submit, refuse, end_request, nullptr};

class Sig1TxTest : public CpTest {
  protected:
    void setup(DspToneTable table, u16 tone_ms) {
        g_sub = {};
        g_ended = 0;
        in_cp([table, tone_ms] {
            sig1_tx_reset_for_tests();
            sig_set_call_ops(&kOps);
            sig1_set_text_source(text_of);
            systab_set_table_network(1, 0);
            SystabClassRecord rec{};
            rec.class1 = class_data(tone_ms);
            sig1_apply_class_data(&rec);
            audio_participant_set_active(AUDIO_PART_SIGCLS_RX);
            audio_participant_set_active(AUDIO_PART_SIGCLS_TX);
            audio_prepare_rx_parts();  // the tone table goes out with participant 6 ready
            Sig1ToneSource src{};
            src.tone_ms = tone_ms;
            src.gap_ms = 40;
            src.base_hz = 1000;
            for (u32 i = 0; i < SIG1_TONES; ++i) {
                src.first_hz[i] = dsp_tone_code_hz(dsp_tone_code(table, static_cast<u8>(i)));
            }
            sig1_apply_tables(src);
            audio_prepare_tx_parts();
        }, 1);
        dsp_model_class1_clear();
    }
    void TearDown() override {
        in_cp([] {
            sig1_tx_reset_for_tests();
            sig_set_call_ops(nullptr);
            sig1_set_text_source(nullptr);
        }, 1);
        CpTest::TearDown();
    }
    void request(u32 kind, const char *text, u8 a = 0, u8 b = 0) {
        g_text = text;
        SignalTxDescriptor d{};
        d.kind = kind;
        d.value = 0x55;
        d.client_slot = 2;
        d.arg1 = 1;
        d.arg_a = a;
        d.arg_b = b;
        in_cp([d] { sig1_tx_request(&d); }, 1);
    }
    // What multimon-ng hears in the captured audio.
    static std::string multimon(const std::string &demod) {
        char dir[] = "/tmp/sig1_XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return "";
        }
        const std::string raw = std::string(dir) + "/out.raw";
        // The decoder wants silence around a call.
        DspPcm pcm;
        dsp_pcm_silence(&pcm, 200);
        pcm.insert(pcm.end(), dsp_model_audio_out().begin(), dsp_model_audio_out().end());
        dsp_pcm_silence(&pcm, 300);
        dsp_pcm_write(pcm, raw);
        std::string text;
        const std::string cmd = "multimon-ng -q -c -t raw -a " + demod + " " + raw + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        if (p != nullptr) {
            char buf[256];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
                text.append(buf, n);
            }
            pclose(p);
        }
        (void)std::system((std::string("rm -rf ") + dir).c_str());
        std::string got;
        const std::string tag = demod + ": ";
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) {
            at += tag.size();
            while (at < text.size() && text[at] != '\n') {
                got += text[at++];
            }
        }
        // multimon-ng prints the repeat tone as 'E': the digit it stands for.
        for (size_t i = 1; i < got.size(); ++i) {
            if (got[i] == 'E') {
                got[i] = got[i - 1];
            }
        }
        return got;
    }
};

TEST_F(Sig1TxTest, AKindSixTextIsSentAsSequentialTonesThatTheOutsideDecoderReads) {
    struct Case {
        DspToneTable table;
        u16 tone_ms;
        const char *demod;
        const char *text;
        std::vector<u32> symbols;
    };
    const Case cases[] = {
        {DSP_TABLE_CCIR, 100, "CCIR", "12345", {1, 2, 3, 4, 5}},
        {DSP_TABLE_CCIR, 100, "CCIR", "11223", {1, 14, 2, 14, 3}},
        {DSP_TABLE_ZVEI1, 70, "ZVEI1", "12345", {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        setup(c.table, c.tone_ms);
        dsp_model_audio_capture(true);
        const size_t before = dsp_model_count_of(64);
        request(6, c.text);
        kernel_advance_ms(1000);
        EXPECT_EQ(dsp_model_count_of(64), before + 1) << c.text;
        EXPECT_NE(dsp_model_count_of(59), 0u) << "the tone table went to the DSP";
        EXPECT_GE(dsp_model_audio_out().size(), 5u * c.tone_ms * DSP_PCM_RATE / 1000 - 10)
            << c.text;
        EXPECT_EQ(g_sub.count, 1u) << c.text;
        EXPECT_EQ(g_sub.lead, 30) << c.text;
        std::vector<u32> played;
        for (const DspModelTwinStep &s : dsp_model_class1_steps()) {
            played.push_back(s.symbol);
            EXPECT_EQ(s.ms, c.tone_ms) << c.text;
        }
        EXPECT_EQ(played, c.symbols) << c.text;
        EXPECT_EQ(multimon(c.demod), c.text) << c.demod << " " << c.text;
        EXPECT_EQ(g_ended, 1u) << "the transmission ends after the tones";
        dsp_model_audio_capture(false);
    }
}

TEST_F(Sig1TxTest, RefusedTextsAndOtherKindsAskForThePlainChannel) {
    setup(DSP_TABLE_CCIR, 100);
    const std::string long65(65, '1');
    struct Case {
        const char *what;
        u32 kind;
        const char *text;
        u32 flags;
    };
    const Case cases[] = {
        {"65 characters", 6, long65.c_str(), 0x800},
        {"outside the alphabet", 6, "12Z", 0x800},
        {"a V not at the end", 6, "1V2", 0x800},
        {"no text", 6, nullptr, 0x800},
        {"kind 8", 8, "1", 0x800},
        {"kind 2 without a second code", 2, nullptr, 0x800},
    };
    for (const Case &c : cases) {
        g_sub = {};
        request(c.kind, c.text);
        EXPECT_EQ(g_sub.count, 0u) << c.what;
        EXPECT_EQ(g_sub.refused, 1u) << c.what;
        EXPECT_EQ(g_sub.flags, c.flags) << c.what;
    }
    // A number fills the V positions: "12VV" with 7 as two digits.
    g_sub = {};
    dsp_model_class1_clear();
    request(6, "12VV", 7, 2);
    kernel_advance_ms(1000);
    std::vector<u32> played;
    for (const DspModelTwinStep &s : dsp_model_class1_steps()) {
        played.push_back(s.symbol);
    }
    EXPECT_EQ(played, (std::vector<u32>{1, 2, 0, 7}));
}

}  // namespace
