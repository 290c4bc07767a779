// tests/system/pattern_boot_test.cpp: the test pattern generator typed on the console of the
// booted radio in the test start. "404 2" and "400 1" put the radio on channel 0, whose network
// carries signalling class 4 (its audio path holds both tone generators); "33" keys the
// transmitter for the test; "10 0 12345678" (the words as one run of four hexadecimal digits
// each) then sends tone B's words 0xAAAA, the tone level, 0x1234, 0x5678, 0x1234, ... into the DSP, one every 1/75 s. While the pattern runs the console takes
// no other command ("93" answers {C03}); "10" alone stops it and the next command works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/rfctl.h"
#include "console/console.h"
#include "features/signalling/systab.h"
#include "instrumentation/instr.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/rf_vco_cal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/system/class4_config.h"

namespace {

constexpr u32 MAX_WORDS = 16;

struct Shared {
    u32 settled;
    u32 list_code;
    u32 select_code;
    u32 channel;
    u32 mode;
    u32 keyed_code;
    u32 keyed;
    u32 pattern_code;
    u32 level;
    u32 words;
    u16 sent[MAX_WORDS];
    u32 gated_code;     // 93 while the pattern runs
    u32 stop_code;
    u32 sending_after;  // tone B still sending after the stop
    u32 after_code;     // 93 after the stop
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

ParsedCommand g_parsed;
volatile u32 g_code = 0xFF;

void capture(ConsoleCommandMessage *reply) {
    if (reply->last_part != 0) {
        g_code = reply->body.code;
    }
}

// A line typed on the console, as the console hands it to the instrumentation; the final
// answer's code.
u32 type(const char *line) {
    if (con_parse_line(line, &g_parsed) != CON_PARSE_OK) {
        return 0xFE;
    }
    g_code = 0xFF;
    msg_post_call(TASK_PERS, [](void *) { instr_sys_dispatch(&g_parsed); });
    wait_for([] { return g_code != 0xFF; }, 5000);
    return g_code;
}

int pattern_scenario() {
    Shared &s = *shared();
    s.settled = wait_for([] {
        return in_task(TASK_PERS, [] { return db_is_open(1) ? 1u : 0u; }) != 0 &&
               in_task(TASK_CP, [] { return rf_tx_sensitivity(851012500) != 0 ? 1u : 0u; }) != 0;
    }, 10'000) ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(capture); });
    kthread_delay(5);
    s.list_code = type("404 2");
    s.select_code = type("400 1");
    s.channel = chan_get_current_channel();
    s.mode = in_task(TASK_CP, [] { return systab_get_channel_mode(); });
    s.keyed_code = type("33");
    s.keyed = wait_for([] { return in_task(TASK_CP, [] { return u32{rfctl_tx_keyed()}; }) != 0; },
                       3000) ? 1 : 0;
    dsp_model_tone_b_clear();
    s.pattern_code = type("10 0 12345678");
    s.level = in_task(TASK_CP, [] { return u32{audio_get_tone_level()}; });
    wait_for([] { return dsp_model_tone_b_words().size() >= 10; }, 3000);
    const std::vector<u16> &w = dsp_model_tone_b_words();
    s.words = static_cast<u32>(std::min<size_t>(w.size(), MAX_WORDS));
    std::copy_n(w.begin(), s.words, s.sent);
    s.gated_code = type("93");
    s.stop_code = type("10");
    kthread_delay(100);
    s.sending_after = dsp_model_tone_b_sending() ? 1 : 0;
    s.after_code = type("93");
    return 0;
}

}  // namespace

TEST(PatternBoot, TheWordPatternGoesToToneBAndHoldsTheConsoleUntilStopped) {
    const std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration moved";
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    o.boot_mode = '%';
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot r = board.boot(pattern_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.list_code, 0u);
    EXPECT_EQ(s.select_code, 0u);
    EXPECT_EQ(s.channel, 0u);
    EXPECT_EQ(s.keyed_code, 0u);
    ASSERT_EQ(s.keyed, 1u) << "the test transmission keyed the transmitter";
    EXPECT_EQ(s.pattern_code, 0u) << "mode " << s.mode;
    ASSERT_NE(s.level, 0u);
    const std::vector<u16> want = {0xAAAA, static_cast<u16>(s.level), 0x1234, 0x5678,
                                   0x1234, 0x5678, 0x1234, 0x5678};
    ASSERT_GE(s.words, want.size());
    EXPECT_EQ(std::vector<u16>(s.sent, s.sent + want.size()), want);
    EXPECT_EQ(s.gated_code, 4u) << "{C03} while the pattern runs";
    EXPECT_EQ(s.stop_code, 0u);
    EXPECT_EQ(s.sending_after, 0u);
    EXPECT_NE(s.after_code, 4u) << "the console takes commands again";
}
