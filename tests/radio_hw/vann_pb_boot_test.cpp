// tests/radio_hw/vann_pb_boot_test.cpp: the playback queue of a booted radio against the DSP's
// model: a tone pattern plays as its runs of equal bits (0xF0F0: tone, silence, tone, silence),
// a stop removes the waiting items at once and the sounding one when its segment has ended, a
// pause, a stored slot and an unknown slot, the refusals, and the level steps with their clamp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/vann_pb.h"
#include "runtime/crash.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/runtime/jq.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"

namespace {

constexpr u32 kMax = 32;

struct Seg {
    u16 source, freq_a, freq_b, level, ms, slot;
};

struct Shared {
    u32 log[kMax];  // (item << 8) | result, in the order the completions ran
    u32 log_count;
    Seg first[kMax];  // the 0xF0F0 pattern's segments
    u32 first_count;
    Seg segs[kMax];   // the mixed items' segments
    u32 seg_count;
    u32 answers[8];
    u16 levels[4];
    u32 state_after;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

template <u32 Item>
void done(u32 result) {
    Shared &s = *shared();
    if (s.log_count < kMax) {
        s.log[s.log_count++] = (Item << 8) | result;
    }
}

void keep_segments(Seg *out, u32 *count) {
    *count = 0;
    for (const DspModelToneStep &st : dsp_model_playback_steps()) {
        if (*count < kMax) {
            out[(*count)++] = {st.source, st.frequency_a, st.frequency_b, st.level,
                               st.duration_ms, st.slot};
        }
    }
}

bool idle(void) {
    return in_task(TASK_CP, [] { return vann_pb_state(); }) == 0;
}

VannPlaybackItem tone(const VannTonePattern *p, VannDoneFn fn) {
    VannPlaybackItem i{};
    i.kind = VANN_ITEM_TONE;
    i.done = fn;
    i.pattern = p;
    i.linger = 50;
    return i;
}

int playback(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    // 0xF0F0 over 16 bits at 20 ms a bit: four segments of 80 ms.
    static const VannTonePattern kF0F0[1] = {{0xF0F0, 16, 0, 1000, 1100, 20, 0, 0}};
    dsp_model_playback_clear();
    VannPlaybackItem one = tone(kF0F0, done<1>);
    s.answers[0] = vann_queue_playback(1, &one);
    if (!wait_for([] { return shared()->log_count == 1; }, 3000) || !wait_for(idle, 2000)) {
        return 2;
    }
    keep_segments(s.first, &s.first_count);

    // A long tone and two pauses, then a stop.
    static const VannTonePattern kLong[1] = {{0x8000, 1, 0, 700, 700, 400, 0, 0}};
    VannPlaybackItem three[3] = {tone(kLong, done<2>), {}, {}};
    three[1].kind = VANN_ITEM_PAUSE;
    three[1].done = done<3>;
    three[1].number = 500;
    three[2] = three[1];
    three[2].done = done<4>;
    dsp_model_playback_clear();
    s.answers[1] = vann_queue_playback(3, three);
    // The audio is granted once its resource is (up to 600 ms); then the tone sounds 400 ms.
    if (!wait_for([] { return !dsp_model_playback_steps().empty(); }, 2000)) {
        return 5;
    }
    kthread_delay(10);
    vann_post_playback_stop(done<5>);
    kthread_delay(2);
    s.answers[2] = s.log_count;  // the two waiting and the stop's own, the tone still sounds
    if (!wait_for([] { return shared()->log_count == 5; }, 3000) || !wait_for(idle, 2000)) {
        return 3;
    }

    // A pause, the stored slot 0 (empty: it plays 20 ms), a slot beyond the count, a none.
    dsp_model_playback_clear();
    VannPlaybackItem mixed[4] = {};
    mixed[0].kind = VANN_ITEM_PAUSE;
    mixed[0].number = 30;
    mixed[0].done = done<6>;
    mixed[1].kind = VANN_ITEM_SLOT;
    mixed[1].number = 0;
    mixed[1].done = done<7>;
    mixed[2].kind = VANN_ITEM_SLOT;
    mixed[2].number = 999;
    mixed[2].done = done<8>;
    mixed[3].kind = VANN_ITEM_NONE;
    mixed[3].done = done<9>;
    in_task(TASK_CP, [] {
        u8 volume[1] = {2};
        vann_set_slot_volume(volume);
    });
    s.answers[3] = vann_queue_playback(4, mixed);
    if (!wait_for([] { return shared()->log_count == 9; }, 3000) || !wait_for(idle, 2000)) {
        return 4;
    }
    keep_segments(s.segs, &s.seg_count);

    // Refusals.
    VannPlaybackItem bad{};
    bad.kind = 4;
    s.answers[4] = vann_queue_playback(0, &bad);
    s.answers[5] = vann_queue_playback(1, &bad);

    // Level steps: 3 and the clamp of 9 to 5.
    in_task(TASK_CP, [] {
        u8 record[VANN_TONE_LEVEL_RECORD_BYTES] = {};
        record[10] = 3;
        vann_set_tone_level(record);
        shared()->levels[0] = vann_pb_tone_level();
        record[10] = 9;
        vann_set_tone_level(record);
        shared()->levels[1] = vann_pb_tone_level();
        u8 volume[1] = {200};
        vann_set_slot_volume(volume);
        shared()->levels[2] = vann_pb_slot_level();
    });
    s.state_after = in_task(TASK_CP, [] { return vann_pb_state(); });
    return 0;
}

// The DSP never answers the slot count (command 158) that a slot item's start asks for: the
// playback stops the radio (its own DSP went silent).
int silent_slot(void) {
    if (!boot_settled()) {
        return 1;
    }
    dsp_model_knobs().withhold_reply.set(158);
    VannPlaybackItem one{};
    one.kind = VANN_ITEM_SLOT;
    one.number = 1;
    one.done = done<1>;
    (void)vann_queue_playback(1, &one);
    kthread_delay(300);
    return static_cast<int>(100 + shared()->log_count);  // not reached
}

int ready(void) {
    fsclient::wait_ready();
    return 0;
}

// The crash record of the last fatal, through the host inspector, as jq answers filter.
std::string crash_record(sim::Board &board, const char *filter) {
    const std::string out = testing::TempDir() + std::to_string(getpid()) + "_vannpb_err1.json";
    EXPECT_EQ(board.boot(ready).ended, sim::Ended::RETURNED);  // this start writes "err/1"
    const std::vector<u8> volume = fsinspect::volume_from_file(board.state_dir() + "/flash.img",
                                                               FS_VOLUME, FS_BLOCK_LAST + 1);
    fsinspect::RamVolume ram(volume);
    const std::optional<std::vector<u8>> file = fsinspect::cat(ram.dev(), ERRDUMP_FILE);
    if (!file.has_value()) {
        return "no err/1";
    }
    fsclient::put_host_file(out, std::string(file->begin(), file->end()));
    return jq_file(out, filter).out;
}

}  // namespace

TEST(VannPlaybackBoot, ADspThatNeverAnswersTheSlotPlayerStopsTheRadio) {
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(silent_slot);
    ASSERT_EQ(r.ended, sim::Ended::FATAL) << r.code;
    EXPECT_EQ(crash_record(board, "[.type, .info1]"), "[\"error\",158]");
}

TEST(VannPlaybackBoot, PatternsStopsPausesAndSlotsThroughTheDspModel) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(playback);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    EXPECT_EQ(r.code, 0) << "the step that did not end";
    const Shared &s = *shared();

    EXPECT_EQ(s.answers[0], 0u);
    ASSERT_GE(s.log_count, 1u);
    EXPECT_EQ(s.log[0], (1u << 8) | VANN_PB_DONE);

    // Runs of four equal bits at 20 ms: tone, silence (15000 Hz at level 0), tone, silence.
    ASSERT_EQ(s.first_count, 4u);
    for (u32 i = 0; i < 4; ++i) {
        const bool on = i % 2 == 0;
        EXPECT_EQ(s.first[i].source, 0u);
        EXPECT_EQ(s.first[i].freq_a, on ? 1000u : 15000u) << i;
        EXPECT_EQ(s.first[i].freq_b, on ? 1100u : 15000u) << i;
        EXPECT_EQ(s.first[i].level, on ? VANN_TONE_LEVEL_DEFAULT : 0u) << i;
        EXPECT_EQ(s.first[i].ms, 80u) << i;
    }

    EXPECT_EQ(s.answers[1], 0u);
    EXPECT_EQ(s.answers[2], 4u) << "the waiting pauses and the stop's own completion at once";
    ASSERT_EQ(s.log_count, 9u);
    EXPECT_EQ(s.log[1], (3u << 8) | VANN_PB_KILLED);
    EXPECT_EQ(s.log[2], (4u << 8) | VANN_PB_KILLED);
    EXPECT_EQ(s.log[3], (5u << 8) | VANN_PB_KILLED);
    EXPECT_EQ(s.log[4], (2u << 8) | VANN_PB_KILLED) << "the sounding tone when its segment ended";

    EXPECT_EQ(s.answers[3], 0u);
    EXPECT_EQ(s.log[5], (6u << 8) | VANN_PB_DONE);
    EXPECT_EQ(s.log[6], (7u << 8) | VANN_PB_DONE);
    EXPECT_EQ(s.log[7], (8u << 8) | VANN_PB_REJECTED);
    EXPECT_EQ(s.log[8], (9u << 8) | VANN_PB_REJECTED);
    // The pause's silent block is no played step; slot 0 plays at level 0x7FFF >> 3.
    ASSERT_EQ(s.seg_count, 1u);
    EXPECT_EQ(s.segs[0].source, 1u);
    EXPECT_EQ(s.segs[0].slot, 0u);
    EXPECT_EQ(s.segs[0].level, 0x7FFF >> 3);

    EXPECT_EQ(s.answers[4], 5u);
    EXPECT_EQ(s.answers[5], 5u);
    EXPECT_EQ(s.levels[0], 9000 >> 2);
    EXPECT_EQ(s.levels[1], 9000u) << "a step above 5 is taken as 5";
    EXPECT_EQ(s.levels[2], 0x7FFFu);
    EXPECT_EQ(s.state_after, 0u);
}
