// tests/features/twin_test.cpp: the two-instance tone-sequence engine in the started CP task: the
// descriptor's bytes (entries, duration table, count, lock), the shared engine state between the
// instances and the DSP commands it sends; the DSP model plays a loaded descriptor as DTMF pairs
// that multimon-ng decodes to the digits built.
#include "features/signalling/twin.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_path.h"
#include "tests/callctl/cp_fixture.h"

namespace {

TwinInput input_of(const std::vector<u32> &symbols, const std::vector<u32> &types) {
    TwinInput in{};
    in.count = static_cast<u16>(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
        in.symbols[i] = symbols[i];
        in.types[i] = types[i];
    }
    return in;
}

std::vector<u16> commands_since(size_t from) {
    std::vector<u16> out;
    const auto &all = dsp_model_requests();
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].command >= 20 && all[i].command <= 25) {
            out.push_back(all[i].command);
        }
    }
    return out;
}

class TwinTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        in_cp([] {
            feat_twin_reset_for_tests();
            feat_twin_init();
            feat_twin_alloc_a();
            feat_twin_alloc_b();
            audio_participant_set_active(AUDIO_PART_SIGENG);
            audio_prepare_tx_parts();
            TwinProfile a{};
            a.first_ms = 50;
            a.second_ms = 80;
            a.gap_ms = 30;
            a.multiplier = 3;
            feat_twin_apply_profile_a(&a);
            TwinProfile b = a;
            b.first_ms = 100;
            feat_twin_apply_profile_b(&b);
        }, 1);
    }
    void TearDown() override {
        in_cp([] { feat_twin_reset_for_tests(); }, 1);
        CpTest::TearDown();
    }
    u32 build_a(const TwinInput &in) {
        u32 r = 9;
        in_cp([&] { r = feat_twin_build_a(&in, nullptr); }, 1);
        return r;
    }
    static std::vector<std::pair<u32, u32>> entries(u32 instance) {
        std::vector<std::pair<u32, u32>> out;
        const TwinDescriptor *d = feat_twin_descriptor(instance);
        for (u32 i = 0; i < twin_desc_word(*d, 40); ++i) {
            const TwinEntry e = twin_desc_entry(*d, i);
            out.emplace_back(e.symbol, e.ms);
        }
        return out;
    }
};

TEST_F(TwinTest, TheDescriptorHoldsEachSymbolForItsTypesDurationAndAGapAfterIt) {
    // Type 4 at the very start is skipped; 2 and 3 take the multiplier.
    ASSERT_EQ(build_a(input_of({16, 1, 2, 14, 15, 16, 3}, {4, 2, 0, 1, 3, 4, 0})), 1u);
    using E = std::pair<u32, u32>;
    EXPECT_EQ(entries(TWIN_INSTANCE_A),
              (std::vector<E>{{1, 150}, {16, 30}, {2, 50}, {16, 30}, {14, 80}, {16, 30},
                              {15, 240}, {16, 30}, {16, 30}, {16, 30}, {3, 50}, {16, 30}}));
    const TwinDescriptor *d = feat_twin_descriptor(TWIN_INSTANCE_A);
    // Fixed bytes: word 0 = entry 1 (gap, index 1) << 8 | entry 0 (symbol 1, index 0); the
    // duration table in order of first use.
    EXPECT_EQ(d->bytes[0], 0x30);  // 16 | 1 << 5
    EXPECT_EQ(d->bytes[1], 0x01);
    EXPECT_EQ(twin_desc_word(*d, 32), 150);
    EXPECT_EQ(twin_desc_word(*d, 33), 30);
    EXPECT_EQ(twin_desc_word(*d, 34), 50);
    EXPECT_EQ(twin_desc_word(*d, 35), 80);
    EXPECT_EQ(twin_desc_word(*d, 36), 240);
    EXPECT_EQ(twin_desc_word(*d, 37), 0);
    EXPECT_EQ(twin_desc_word(*d, 41), 0);

    // A rebuild starts from entry 0 again; the other instance's descriptor is its own.
    ASSERT_EQ(build_a(input_of({7}, {0})), 1u);
    EXPECT_EQ(entries(TWIN_INSTANCE_A), (std::vector<E>{{7, 50}, {16, 30}}));
    EXPECT_EQ(twin_desc_word(*feat_twin_descriptor(TWIN_INSTANCE_B), 40), 32);
}

TEST_F(TwinTest, ThirtyTwoElementsFillTheSixtyFourEntriesAndALockedDescriptorIsKept) {
    TwinInput full = input_of(std::vector<u32>(32, 5), std::vector<u32>(32, 0));
    ASSERT_EQ(build_a(full), 1u);
    EXPECT_EQ(twin_desc_word(*feat_twin_descriptor(TWIN_INSTANCE_A), 40), 64);
    full.count = 33;
    EXPECT_EQ(build_a(full), 0u) << "33 elements";

    in_cp([] { feat_twin_lock_a(); }, 1);
    EXPECT_EQ(build_a(input_of({1}, {0})), 0u) << "locked";
    u32 loaded = 9;
    const size_t before = dsp_model_requests().size();
    in_cp([&] { loaded = feat_twin_load_a(); }, 1);
    EXPECT_EQ(loaded, 0u);
    EXPECT_TRUE(commands_since(before).empty());
    in_cp([] { feat_twin_reset_a(); }, 1);
    EXPECT_EQ(build_a(input_of({1}, {0})), 1u) << "unlocked by the reset";
}

TEST_F(TwinTest, OneInstanceSendsAtATime) {
    struct Result {
        u32 code, start, load, state, mode;
    } r{};
    size_t before = dsp_model_requests().size();
    in_cp([&] {
        r.code = feat_twin_send_code(3, TWIN_INSTANCE_B);
        r.start = feat_twin_start(TWIN_INSTANCE_A);
        r.state = feat_twin_get_state();
        r.mode = feat_twin_get_mode();
    }, 1);
    EXPECT_EQ(r.code, 1u);
    EXPECT_EQ(r.start, 0u) << "a code is being sent";
    EXPECT_EQ(r.state, u32{TWIN_SENDING_CODE});
    EXPECT_EQ(r.mode, u32{TWIN_INSTANCE_B});
    EXPECT_EQ(commands_since(before), (std::vector<u16>{24}));
    u16 param = 10;
    u32 set = 9;
    in_cp([&] { set = feat_twin_set_param(&param); }, 1);
    EXPECT_EQ(set, 0u) << "the parameter waits for an idle engine";

    before = dsp_model_requests().size();
    const TwinInput two = input_of({1, 2}, {0, 0});
    in_cp([&] {
        feat_twin_abort();
        r.code = feat_twin_send_code(16, TWIN_INSTANCE_A);  // no such code
        feat_twin_build_a(&two, nullptr);
        r.load = feat_twin_load_a();
        feat_twin_lock_a();
        r.start = feat_twin_start(TWIN_INSTANCE_A);
    }, 1);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.load, 1u);
    EXPECT_EQ(r.start, 1u);
    EXPECT_EQ(commands_since(before), (std::vector<u16>{25, 23, 22}));
    // The DSP got the descriptor as built, before the lock.
    std::vector<u8> loaded(feat_twin_descriptor(TWIN_INSTANCE_A)->bytes,
                           feat_twin_descriptor(TWIN_INSTANCE_A)->bytes + TWIN_DESC_BYTES);
    loaded[83] = 0;
    EXPECT_EQ(dsp_model_twin_descriptor(), loaded);

    // A load while the sequence sounds does not reach the DSP; instance B's end is not A's.
    before = dsp_model_requests().size();
    in_cp([&] {
        r.load = feat_twin_load_b();
        feat_twin_end_b();
        r.state = feat_twin_get_state();
    }, 1);
    EXPECT_EQ(r.load, 0u);
    EXPECT_EQ(r.state, u32{TWIN_SENDING_SEQUENCE});
    EXPECT_TRUE(commands_since(before).empty());
    in_cp([&] {
        feat_twin_end_a();
        r.state = feat_twin_get_state();
    }, 1);
    EXPECT_EQ(r.state, u32{TWIN_IDLE});
    EXPECT_EQ(twin_desc_word(*feat_twin_descriptor(TWIN_INSTANCE_A), 41), 0) << "unlocked";

    // The parameter word: 20 with the word, then 21; only 21 while participant 8 is not ready,
    // and the word follows when it becomes ready.
    before = dsp_model_requests().size();
    in_cp([&] {
        audio_participants_reset();
        set = feat_twin_set_param(&param);
    }, 1);
    EXPECT_EQ(set, 1u);
    EXPECT_EQ(commands_since(before), (std::vector<u16>{21}));
    in_cp([] {
        audio_participant_set_active(AUDIO_PART_SIGENG);
        audio_prepare_tx_parts();
        feat_twin_send_param();
    }, 1);
    EXPECT_EQ(commands_since(before), (std::vector<u16>{21, 20}));
    EXPECT_EQ(dsp_model_twin_param(), 10);
}

// What multimon-ng hears in raw 16-bit mono audio at 22,050 Hz.
std::string multimon_dtmf(const DspPcm &pcm) {
    char dir[] = "/tmp/twin_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return "";
    }
    const std::string raw = std::string(dir) + "/out.raw";
    dsp_pcm_write(pcm, raw);
    std::string text;
    FILE *p = popen(("multimon-ng -q -c -t raw -a DTMF " + raw + " 2>&1").c_str(), "r");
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
    for (size_t at = text.find("DTMF: "); at != std::string::npos; at = text.find("DTMF: ", at)) {
        at += 6;
        got += text[at];
    }
    return got;
}

TEST_F(TwinTest, ThePlayedDescriptorDecodesAsItsDtmfDigits) {
    // The engine's codes are the digit codes: 'A'..'D' 10..13, '#' 14, '*' 15.
    const std::vector<u32> symbols = {1, 2, 15, 9, 14, 0, 10, 13, 5, 5};
    const std::vector<u32> types = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    dsp_model_audio_capture(true);
    dsp_model_twin_clear();
    in_cp([&] {
        const TwinInput in = input_of(symbols, types);
        feat_twin_build_a(&in, nullptr);
        feat_twin_load_a();
        feat_twin_lock_a();
        feat_twin_start(TWIN_INSTANCE_A);
    }, 2000);
    in_cp([] { feat_twin_end_a(); }, 1);
    const auto &steps = dsp_model_twin_steps();
    ASSERT_EQ(steps.size(), 2 * symbols.size());
    EXPECT_EQ(steps[4].symbol, 15);
    EXPECT_EQ(steps[4].ms, 80);
    EXPECT_EQ(steps[5].start_ns - steps[4].start_ns, 80'000'000u);
    EXPECT_EQ(multimon_dtmf(dsp_model_audio_out()), "12*9#0AD55");
    dsp_model_audio_capture(false);
}

}  // namespace
