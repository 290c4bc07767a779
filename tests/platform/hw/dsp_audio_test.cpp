// tests/platform/hw/dsp_audio_test.cpp: the DSP model's audio against independent tools: the
// tone-code table and the rendered sequential tones and DTMF pairs decoded by multimon-ng, and
// sox's synthesised tones heard by the model's detector as the tone codes that name them.
#include "platform/hw/dsp/dsp_audio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class DspAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dsp_audio_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { (void)std::system(("rm -rf " + dir_).c_str()); }

    std::string path(const char *name) const { return dir_ + "/" + name; }

    // What a command prints on its standard output.
    static std::string run(const std::string &command) {
        std::string out;
        FILE *p = popen(command.c_str(), "r");
        if (p == nullptr) {
            return out;
        }
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        pclose(p);
        return out;
    }

    // multimon-ng over the rendered audio: the characters of its "NAME: x" lines, in order.
    std::string decode(const DspPcm &pcm, const std::string &demod) {
        const std::string raw = path("out.raw");
        EXPECT_TRUE(dsp_pcm_write(pcm, raw));
        const std::string text = run("multimon-ng -q -c -t raw -a " + demod + " " + raw + " 2>&1");
        std::string got;
        const std::string tag = demod + ": ";
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) {
            at += tag.size();
            const size_t end = text.find('\n', at);
            got += text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
        return got;
    }

    std::string dir_;
};

// The digits of a selective call as the tone codes sent: a digit equal to the one before it is
// sent as the table's repeat tone.
std::vector<u16> call_codes(DspToneTable table, const std::string &digits) {
    std::vector<u16> codes;
    char before = 0;
    for (const char c : digits) {
        const u8 symbol = static_cast<u8>(c - '0');
        codes.push_back(dsp_tone_code(table, c == before ? DSP_TONE_REPEAT : symbol));
        before = c == before ? 0 : c;
    }
    return codes;
}

// multimon-ng prints the repeat tone as 'E': the digits it stands for.
std::string resolve_repeats(const std::string &printed) {
    std::string out;
    for (const char c : printed) {
        out += c == 'E' && !out.empty() ? out.back() : c;
    }
    return out;
}

TEST(DspToneCodes, TableAndDtmfPairs) {
    EXPECT_EQ(dsp_tone_code_hz(dsp_tone_code(DSP_TABLE_CCIR, 1)), 1124u);
    EXPECT_EQ(dsp_tone_code_hz(dsp_tone_code(DSP_TABLE_CCIR, DSP_TONE_REPEAT)), 2110u);
    EXPECT_EQ(dsp_tone_code_hz(dsp_tone_code(DSP_TABLE_ZVEI1, 0)), 2400u);
    EXPECT_EQ(dsp_tone_code_hz(dsp_tone_code(DSP_TABLE_ZVEI1, DSP_TONE_REPEAT)), 2600u);
    EXPECT_EQ(dsp_tone_code_hz(95), 0u);
    for (u16 code = 96; code < DSP_TONE_CODES + 20; ++code) {
        EXPECT_EQ(dsp_tone_code_hz(code), 0u) << code;
    }
    // The firmware's digit codes: A-D 10-13, '#' 14, '*' 15.
    EXPECT_EQ(dsp_dtmf_code('A'), 10u);
    EXPECT_EQ(dsp_dtmf_code('#'), 14u);
    EXPECT_EQ(dsp_dtmf_code('*'), 15u);
    EXPECT_EQ(dsp_dtmf_code('x'), 0xFFu);
    EXPECT_EQ(dsp_dtmf_pair(1).low_hz, 697u);
    EXPECT_EQ(dsp_dtmf_pair(1).high_hz, 1209u);
    EXPECT_EQ(dsp_dtmf_pair(0).low_hz, 941u);
    EXPECT_EQ(dsp_dtmf_pair(0).high_hz, 1336u);
    EXPECT_EQ(dsp_dtmf_pair(14).low_hz, 941u);
    EXPECT_EQ(dsp_dtmf_pair(14).high_hz, 1477u);
    EXPECT_EQ(dsp_dtmf_pair(15).high_hz, 1209u);
    EXPECT_EQ(dsp_dtmf_pair(10).high_hz, 1633u);
    EXPECT_EQ(dsp_dtmf_pair(16).low_hz, 0u);
}

TEST_F(DspAudio, EveryTablesDigitsDecodeWithTheOutsideDecoder) {
    struct Row {
        DspToneTable table;
        const char *demod;
        u32 tone_ms;
    };
    const Row rows[] = {
        {DSP_TABLE_CCIR, "CCIR", 100}, {DSP_TABLE_ZVEI1, "ZVEI1", 70},
        {DSP_TABLE_ZVEI2, "ZVEI2", 70}, {DSP_TABLE_ZVEI3, "ZVEI3", 70},
        {DSP_TABLE_EEA, "EEA", 40},    {DSP_TABLE_EIA, "EIA", 33},
    };
    for (const Row &r : rows) {
        DspPcm pcm;
        dsp_pcm_silence(&pcm, 200);
        std::vector<u16> codes = call_codes(r.table, "1234567890");
        std::string expect = "1234567890";
        for (u8 symbol = 10; symbol < DSP_TONE_SYMBOLS; ++symbol) {
            if (symbol != DSP_TONE_REPEAT && dsp_tone_code_hz(dsp_tone_code(r.table, symbol)) != 0) {
                codes.push_back(dsp_tone_code(r.table, symbol));
                expect += static_cast<char>('A' + symbol - 10);
            }
        }
        dsp_pcm_sequence(&pcm, codes, r.tone_ms, 0);
        dsp_pcm_silence(&pcm, 300);
        EXPECT_EQ(decode(pcm, r.demod), expect) << r.demod;
    }
}

TEST_F(DspAudio, SelectiveCallsWithRepeatTonesDecodeToTheirDigits) {
    struct Row {
        DspToneTable table;
        const char *demod;
        u32 tone_ms;
        const char *digits;
        const char *printed;
    };
    const Row rows[] = {
        {DSP_TABLE_CCIR, "CCIR", 100, "12345", "12345"},
        {DSP_TABLE_CCIR, "CCIR", 100, "11223", "1E2E3"},
        {DSP_TABLE_CCIR, "CCIR", 100, "11111", "1E1E1"},
        {DSP_TABLE_ZVEI1, "ZVEI1", 70, "12345", "12345"},
        {DSP_TABLE_ZVEI1, "ZVEI1", 70, "11223", "1E2E3"},
    };
    for (const Row &r : rows) {
        DspPcm pcm;
        dsp_pcm_silence(&pcm, 200);
        dsp_pcm_sequence(&pcm, call_codes(r.table, r.digits), r.tone_ms, 0);
        dsp_pcm_silence(&pcm, 300);
        const std::string printed = decode(pcm, r.demod);
        EXPECT_EQ(printed, r.printed) << r.demod << " " << r.digits;
        EXPECT_EQ(resolve_repeats(printed), r.digits) << r.demod;
    }
}

TEST_F(DspAudio, DtmfPairsDecodeWithTheOutsideDecoderAndTheModelsDetector) {
    const std::string digits = "0123456789*#ABCD";
    std::vector<u8> codes;
    for (const char c : digits) {
        codes.push_back(dsp_dtmf_code(c));
    }
    codes.push_back(dsp_dtmf_code('5'));  // a repeat after a pause is heard again
    DspPcm pcm;
    dsp_pcm_silence(&pcm, 100);
    dsp_pcm_dtmf(&pcm, codes, 80, 60);
    dsp_pcm_silence(&pcm, 200);
    EXPECT_EQ(decode(pcm, "DTMF"), digits + "5");
    std::string heard;
    for (const u8 c : dsp_detect_dtmf(pcm)) {
        heard += dsp_dtmf_char(c);
    }
    EXPECT_EQ(heard, digits + "5");
}

// The tone runs the detector heard, silence and short edge blocks left out.
std::vector<u16> heard_codes(const std::vector<DspDetectedTone> &tones, u32 min_ms) {
    std::vector<u16> out;
    for (const DspDetectedTone &t : tones) {
        if (t.code != DSP_TONE_SILENCE && t.ms >= min_ms) {
            out.push_back(t.code);
        }
    }
    return out;
}

TEST_F(DspAudio, SoxTonesAreHeardAsTheirToneCodes) {
    // A CCIR call "12145" of 100 ms tones, a ZVEI1 call "3003" of 70 ms tones (its repeat tone
    // in place of the second 0), with a little noise.
    struct Row {
        DspToneTable table;
        const char *synth;
        std::vector<u16> codes;
    };
    const Row rows[] = {
        {DSP_TABLE_CCIR,
         "synth 0.1 sine 1124 : synth 0.1 sine 1197 : synth 0.1 sine 1124 : "
         "synth 0.1 sine 1358 : synth 0.1 sine 1446",
         {1, 2, 1, 4, 5}},
        {DSP_TABLE_ZVEI1,
         "synth 0.07 sine 1270 : synth 0.07 sine 2400 : synth 0.07 sine 2600 : "
         "synth 0.07 sine 1270",
         {16 + 3, 16 + 0, 16 + DSP_TONE_REPEAT, 16 + 3}},
    };
    for (const Row &r : rows) {
        const std::string raw = path("sox.raw");
        const std::string cmd = "sox -q -n -r 22050 -b 16 -e signed -c 1 -t raw " + raw +
                                " synth 0.2 whitenoise vol 0.01 : " + r.synth +
                                " : synth 0.2 whitenoise vol 0.01 2>&1";
        ASSERT_EQ(run(cmd), "") << cmd;
        DspPcm pcm;
        ASSERT_TRUE(dsp_pcm_read(raw, &pcm));
        const std::vector<DspDetectedTone> tones = dsp_detect_tones(pcm, r.table);
        EXPECT_EQ(heard_codes(tones, 40), r.codes);
        ASSERT_FALSE(tones.empty());
        EXPECT_EQ(tones.front().code, DSP_TONE_SILENCE) << "noise is not a tone";
    }
}

TEST(DspAudioFsk, WordsAtTwelveHundredBitsASecond) {
    DspPcm pcm;
    dsp_pcm_fsk_words(&pcm, {0xFFFF, 0x0000});
    EXPECT_EQ(pcm.size(), 32u * 22050 / 1200);
    // The first word's bits are all marks, the second's all spaces.
    const DspPcm mark(pcm.begin(), pcm.begin() + 294);
    const DspPcm space(pcm.begin() + 294, pcm.end());
    auto zero_crossings = [](const DspPcm &x) {
        u32 n = 0;
        for (size_t i = 1; i < x.size(); ++i) {
            n += (x[i - 1] < 0) != (x[i] < 0) ? 1 : 0;
        }
        return n;
    };
    // 16 bits last 13.3 ms: 1,200 Hz crosses zero about 32 times, 1,800 Hz about 48 times.
    EXPECT_NEAR(zero_crossings(mark), 32, 2);
    EXPECT_NEAR(zero_crossings(space), 48, 2);
}

}  // namespace
