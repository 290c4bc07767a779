// tests/services/ind_boot_test.cpp: the audible indications and the identity names of a radio
// booted with the default configuration (its alert tones: code 12 priority 2, one 300 ms step;
// code 34 priority 5, a 500 ms tone, then 300 ms of tone and 300 ms of silence; code 81 priority
// 8, one 1 s tone; code 30 priority 1, repeating, one 300 ms tone) plus, for this test, a tone
// whose pattern names a frequency selector beyond the table and a few unit records with names:
// - requests made together sound one at a time in order of priority; each tone step reaches the
//   DSP's player as a block with the step's tones and duration, and each indication's end comes
//   back as 0x1CA2 to the PERS task, which calls the requester back;
// - a repeating indication is interrupted by a more urgent one and sounds again after it;
// - with the queue full an equal request is dropped and a more urgent one replaces a queued one;
// - a selector beyond the table plays the table's last time and is recorded;
// - after the suspension nothing sounds and nothing calls back;
// - names of keys, text addresses and units, and the text of an identity without a name.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "callctl/chan_ctx.h"
#include "callctl/chan_record.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ids_names.h"
#include "services/ind.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/config_record.h"
#include "tests/support/evlog_seen.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr u32 kMax = 64;

struct Shared {
    u32 step;
    u32 done_codes[kMax];
    u32 done_count;
    u32 start_codes[kMax];
    u32 start_types[kMax];
    u64 start_ms[kMax];
    u32 start_count;
    u16 dsp_freq[kMax];
    u16 dsp_ms[kMax];
    u32 dsp_count;
    u32 repeat_starts[4];
    u32 first_done[3];
    u16 first_freq[5];
    u16 first_ms[5];
    u32 first_steps;
    u32 radio_state_starts;
    u32 radio_state_type;
    u32 suspended_calls;
    u32 selector_seen;
    char texts[8][48];
    u32 answers[8];
    char group_texts[3][48];
    u32 group_answers[6];
    char lookup_texts[3][48];  // stored names by unit value: named, unnamed, unknown
    u32 lookups[3];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

template <typename Done>
bool wait_for(Done done, u32 ms) {
    for (u32 t = 0; t < ms && !done(); t += KCLOCK_TICK_MS) {
        kthread_delay(1);
    }
    return done();
}

template <typename F>
void in_pers(F f) {
    static volatile bool done;
    static F *fn;
    fn = &f;
    done = false;
    msg_post_call(TASK_PERS, [](void *) {
        (*fn)();
        done = true;
    });
    wait_for([] { return done; }, 1000);
}

void on_done(u32 code, u32, u16) {
    Shared &s = *shared();
    if (s.done_count < kMax) {
        s.done_codes[s.done_count++] = code;
    }
}

void on_start(const IndStartReport &r) {
    Shared &s = *shared();
    if (s.start_count < kMax) {
        s.start_codes[s.start_count] = r.code;
        s.start_types[s.start_count] = r.type;
        s.start_ms[s.start_count++] = kclock_ticks() * KCLOCK_TICK_MS;
    }
}

void reset_records(void) {
    Shared &s = *shared();
    s.done_count = 0;
    s.start_count = 0;
    dsp_model_playback_clear();
}

void keep_dsp_steps(void) {
    Shared &s = *shared();
    const auto &steps = dsp_model_playback_steps();
    s.dsp_count = 0;
    for (const DspModelToneStep &st : steps) {
        if (s.dsp_count < kMax) {
            s.dsp_freq[s.dsp_count] = st.frequency_a;
            s.dsp_ms[s.dsp_count++] = st.duration_ms;
        }
    }
}

bool queue_idle(void) {
    static bool idle;
    in_pers([] { idle = !ind_sounding(nullptr, nullptr) && ind_queued() == 0; });
    return idle;
}

int indications(void) {
    Shared &s = *shared();
    if (!wait_for([] { return chan_manager_view_for_tests().settled != 0; }, 20'000)) {
        return 1;
    }
    in_pers([] { ind_set_start_observer(on_start); });

    // Three requests together: the most urgent sounds first.
    s.step = 1;
    reset_records();
    in_pers([] {
        p25app_query_with_callback(12, on_done, 1);
        p25app_query_with_callback(34, on_done, 2);
        p25app_query_with_callback(81, on_done, 3);
    });
    if (!wait_for([] { return shared()->done_count == 3; }, 5000)) {
        return 2;
    }
    keep_dsp_steps();
    s.first_steps = s.dsp_count;
    for (u32 i = 0; i < 5 && i < s.dsp_count; ++i) {
        s.first_freq[i] = s.dsp_freq[i];
        s.first_ms[i] = s.dsp_ms[i];
    }
    for (u32 i = 0; i < 3; ++i) {
        s.first_done[i] = s.done_codes[i];
    }
    s.step = 2;

    // A repeating reminder, interrupted by a more urgent alert, sounds again after it.
    reset_records();
    in_pers([] { p25app_query_with_callback(30, on_done, 4); });
    kthread_delay(10);
    in_pers([] { p25app_query_with_callback(34, on_done, 5); });
    if (!wait_for([] { return shared()->start_count >= 4; }, 5000)) {
        return 3;
    }
    in_pers([] { ind_cancel(IND_TYPE_TONE, 30); });
    if (!wait_for(queue_idle, 2000)) {
        return 4;
    }
    kthread_delay(100);
    for (u32 i = 0; i < 4; ++i) {
        s.repeat_starts[i] = s.start_codes[i];
    }
    s.answers[0] = s.done_count;
    s.answers[1] = s.done_count > 0 ? s.done_codes[0] : 0;
    s.answers[2] = s.done_count > 1 ? s.done_codes[1] : 0;
    s.step = 3;

    // The queue full: the eleventh equal request is dropped; a more urgent one replaces one.
    reset_records();
    in_pers([] {
        for (u16 i = 0; i < 11; ++i) {
            p25app_query_with_callback(12, on_done, i);
        }
        p25app_query_with_callback(34, on_done, 99);
    });
    if (!wait_for(queue_idle, 8000)) {
        return 5;
    }
    kthread_delay(100);
    s.answers[3] = s.done_count;
    s.answers[4] = s.start_count > 0 ? s.start_codes[0] : 0;
    s.step = 4;

    // A step selector beyond the table plays the table's last time.
    reset_records();
    evlog_test_clear();
    in_pers([] { p25app_query_with_callback(40, on_done, 1); });
    if (!wait_for([] { return shared()->done_count == 1; }, 3000)) {
        return 6;
    }
    keep_dsp_steps();
    s.selector_seen = evlog_test_seen(IND_EVLOG_STEP_SELECTOR) ? 1 : 0;
    s.step = 5;

    // A radio-state request of the fixed indication (its code is the value) sounds it.
    reset_records();
    in_pers([] { ind_radio_state_request({IND_TYPE_FIXED, 0, 0x33, 0, 0}); });
    kthread_delay(20);
    s.radio_state_starts = s.start_count;
    s.radio_state_type = s.start_types[0];

    // Suspension while an alert sounds: the callback follows its end; then nothing sounds.
    reset_records();
    in_pers([] {
        p25app_query_with_callback(81, on_done, 1);
    });
    kthread_delay(10);
    in_pers([] { ind_suspend([] { ++shared()->suspended_calls; }); });
    s.answers[5] = s.suspended_calls;
    kthread_delay(150);
    in_pers([] { p25app_query_with_callback(12, on_done, 2); });
    kthread_delay(100);
    s.answers[6] = s.done_count;
    s.answers[7] = s.start_count;
    s.step = 6;
    return 0;
}

int names(void) {
    Shared &s = *shared();
    if (!wait_for([] { return chan_manager_view_for_tests().settled != 0; }, 20'000)) {
        return 1;
    }
    in_pers([] {
        Shared &t = *shared();
        u32 len = 0;
        u16 index = 0;
        t.answers[0] = ids_key_name(0x0101, t.texts[0], 48, &len) ? 1 : 0;
        ids_key_label(0x0202, t.texts[1], &len);
        ids_key_label(0x0101, t.texts[2], &len);
        t.answers[1] = ids_format_id_name({0x4711, 0x1A5, 0xBEE00}, 0, 48, t.texts[3], &len, &index);
        t.answers[2] = index;
        t.answers[3] = ids_format_id_name({4660, 0x2B7, 0xBEE01}, 0, 48, t.texts[4], &len, &index);
        t.answers[4] = len;
        t.answers[5] = ids_format_id_name({0x4712, 0x1A5, 0xBEE00}, 0, 48, t.texts[5], &len, &index);
        t.answers[6] = ids_text_address_name("dispatch@fire", 1, t.texts[6], 48, &len) ? 1 : 0;
        t.answers[7] = ids_text_address_name("dispatch@fir", 1, t.texts[7], 48, &len) ? 1 : 0;
        // Talkgroup 5 of list 0: instance 1 (zeros: the current network's), instance 2 (system
        // 0x1A5 of WACN 0xBEE00).
        IdsGroupName g = ids_find_group_name({5, 0x1A5, 0xBEE00}, 0, false, t.group_texts[0], 48, &len);
        t.group_answers[0] = g.found ? 1 : 0;
        t.group_answers[1] = g.instance;
        g = ids_find_group_name({5, 0x2B7, 0xBEE00}, 0, false, t.group_texts[1], 48, &len);
        t.group_answers[2] = g.found ? 1 : 0;
        t.group_answers[3] = g.instance;
        const P25GroupAddress own{5, static_cast<u16>(chan_get_system_id()), chan_get_wacn()};
        g = ids_find_group_name(own, 0, true, t.group_texts[2], 48, &len);
        t.group_answers[4] = g.found ? 1 : 0;
        t.group_answers[5] = g.instance;
        // A stored name by unit value among network 0's units; the unit without a name.
        t.lookups[0] = ids_lookup_name(0x4711, 0, t.lookup_texts[0], 48, 0, 0);
        t.lookups[1] = ids_lookup_name(0x4712, 0, t.lookup_texts[1], 48, 0, 0);
        t.lookups[2] = ids_lookup_name(0x4999, 0, t.lookup_texts[2], 48, 0, 0);
    });
    s.step = 1;
    return 0;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "not in the default configuration: " << from;
        return text;
    }
    return text.replace(at, from.size(), to);
}

// The default configuration with a tone of code 40 whose step names selector 15, and unit
// records of network 0's unit list (81).
std::string test_configuration(void) {
    // This test brings its own records 202 and 204.
    std::string cfg = config_without_record(codeplug::default_text(), 1, 204);
    cfg = replaced(cfg, "    12 = 21\n\nrecord 60 ",
                   R"(    12 = 21
  instance 4                    # code 40: a step beyond the time table
    0 = 1
    1 = 5
    3 = 40
    8 = 1
    9 = 1
    10 = 6
    11 = 6
    12 = 21

record 60 )");
    cfg = replaced(cfg, R"(  instance 4                    # code 30: 300 ms
    0 = 0x8000
    1 = 1
    2 = 7
    3 = 300
)",
                   R"(  instance 4                    # code 30: 300 ms
    0 = 0x8000
    1 = 1
    2 = 7
    3 = 300
  instance 5
    0 = 0x8000
    1 = 1
    2 = 15
    3 = 700

record 204                      # units, sorted by list, then unit id
  fields 5
  field 0 bits 32
  field 1 bits 16
  field 2 bits 32
  field 3 bits 16
  field 4 bits 16
  instance 0
    2 = 0x4711
    3 = 81
    4 = 21
  instance 1
    2 = 0x4712
    3 = 81
)");
    cfg = config_with_record(cfg, 1, 202, R"(record 202                      # talkgroups, sorted by list, then talkgroup
  fields 5
  field 0 bits 32               # WACN (trunked only; 0: the network's)
  field 1 bits 16               # system id (trunked only; 0: the network's)
  field 2 bits 16               # talkgroup
  field 3 bits 16               # talkgroup list (a network's field 0x1154F)
  field 4 bits 16               # name (text table index)
  instance 0
    2 = 1
  instance 1
    2 = 5
    4 = 20
  instance 2
    0 = 0xBEE00
    1 = 0x1A5
    2 = 5
    4 = 21
)");
    return cfg;
}

class IndBoot : public testing::Test {
  protected:
    void SetUp() override { std::memset(shared(), 0, sizeof(Shared)); }
};

}  // namespace

TEST_F(IndBoot, TonesSoundInOrderOfPriorityThroughThePlayer) {
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(test_configuration())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(indications);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 6u);
    // The most urgent first; each pattern reached the player as its segments: frequency A from
    // the tone table, the run of equal bits times the time per bit (code 34's second entry is
    // a tone and a silence of 300 ms each). The last scenario's steps are those of code 40.
    EXPECT_EQ(s.first_done[0], 81u);
    EXPECT_EQ(s.first_done[1], 34u);
    EXPECT_EQ(s.first_done[2], 12u);
    ASSERT_EQ(s.first_steps, 5u);
    const u16 freq[] = {10000, 5000, 8000, 15000, 3000};
    const u16 ms[] = {1000, 500, 300, 300, 300};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(s.first_freq[i], freq[i]) << "step " << i;
        EXPECT_EQ(s.first_ms[i], ms[i]) << "step " << i;
    }
    EXPECT_EQ(s.answers[4], 34u);  // the queue-full scenario's replacement sounded first
    // Repeating reminder: interrupted by code 34, then again; one callback each at the end.
    EXPECT_EQ(s.repeat_starts[0], 30u);
    EXPECT_EQ(s.repeat_starts[1], 34u);
    EXPECT_EQ(s.repeat_starts[2], 30u);
    EXPECT_EQ(s.answers[0], 2u);
    EXPECT_EQ(s.answers[1], 34u);
    EXPECT_EQ(s.answers[2], 30u);
    // Queue full: nine of the ten code-12 requests and the replacing code 34 called back.
    EXPECT_EQ(s.answers[3], 10u);
    // Selector 15 played as the table's last entry (12,000), recorded.
    ASSERT_EQ(s.dsp_count, 1u);
    EXPECT_EQ(s.dsp_freq[0], 12000u);
    EXPECT_EQ(s.dsp_ms[0], 700u);
    EXPECT_EQ(s.selector_seen, 1u);
    EXPECT_EQ(s.radio_state_starts, 1u);
    EXPECT_EQ(s.radio_state_type, u32{IND_TYPE_FIXED});
    // Suspension: its callback waited for the sounding alert; the later request got nothing.
    EXPECT_EQ(s.answers[5], 0u);
    EXPECT_EQ(s.suspended_calls, 1u);
    EXPECT_EQ(s.answers[6], 1u);
    EXPECT_EQ(s.answers[7], 1u);
}

TEST_F(IndBoot, NamesOfKeysTextAddressesAndUnits) {
    sim::Board board{sim::BoardOptions{}};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(test_configuration())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(names);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 1u);
    EXPECT_EQ(s.answers[0], 1u);
    EXPECT_STREQ(s.texts[0], "Tac Key");
    EXPECT_STREQ(s.texts[1], "00514");
    EXPECT_STREQ(s.texts[2], "Tac Key");
    EXPECT_EQ(s.answers[1], 1u);
    EXPECT_STREQ(s.texts[3], "Dispatch");
    EXPECT_EQ(s.answers[2], 21u);
    EXPECT_EQ(s.answers[3], 1u);
    EXPECT_STREQ(s.texts[4], "ID: 4660...\nSys: BEE01:2B7");
    EXPECT_EQ(s.answers[4], std::strlen("ID: 4660...\nSys: BEE01:2B7"));
    EXPECT_EQ(s.answers[5], 0u);  // a unit record without a name
    EXPECT_EQ(s.answers[6], 1u);
    EXPECT_STREQ(s.texts[6], "Dispatch");
    EXPECT_EQ(s.answers[7], 0u);  // the same text only
    // Group names: the exact identity's name; without one, the first record of the talkgroup;
    // with the wildcard a zero field stands for the current network's.
    EXPECT_EQ(s.group_answers[0], 1u);
    EXPECT_EQ(s.group_answers[1], 2u);
    EXPECT_STREQ(s.group_texts[0], "Dispatch");
    EXPECT_EQ(s.lookups[0], 1u);
    EXPECT_STREQ(s.lookup_texts[0], "Dispatch");
    EXPECT_EQ(s.lookups[1], 0u) << "a unit record without a name";
    EXPECT_STREQ(s.lookup_texts[1], "");
    EXPECT_EQ(s.lookups[2], 0u);
    EXPECT_STREQ(s.lookup_texts[2], "");
    EXPECT_EQ(s.group_answers[2], 1u);
    EXPECT_EQ(s.group_answers[3], 1u);
    EXPECT_STREQ(s.group_texts[1], "Tac Key");
    EXPECT_EQ(s.group_answers[4], 1u);
    EXPECT_EQ(s.group_answers[5], 1u);
    EXPECT_STREQ(s.group_texts[2], "Tac Key");
}
