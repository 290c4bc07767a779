// tests/system/pattern_boot_test.cpp: the test pattern generator typed on the console of the
// booted radio in the test start. "404 2" and "400 1" put the radio on channel 0, whose network
// carries signalling class 4 (its audio path holds both tone generators); "33" keys the
// transmitter for the test; "10 0 12345678" (the words as one run of four hexadecimal digits
// each) then sends tone B's words 0xAAAA, the tone level, 0x1234, 0x5678, 0x1234, ... into the
// DSP. While the pattern runs the console takes no other command ("93" answers {C03}); "10"
// alone stops it and the next command works.
// On one air with a second radio (normal start, on the same channel, its framed data path given
// its buffer), the pattern's words cross the air. In the test start the tone level is the class's
// MDC sync word until the framed data path is given its buffer (the message service's start that
// gives it runs in the normal start only); given it, the level is the sync word B's word receiver
// hunts, so a pattern whose first word is a length of 4 bytes reaches B's PERS task as one frame
// (0x0C26, 0x0C25 with the two data words, 0x0C27).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/cp_vdata.h"
#include "callctl/rfctl.h"
#include "console/console.h"
#include "features/signalling/systab.h"
#include "features/signalling/vdata.h"
#include "instrumentation/instr.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/rf_vco_cal.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/tmsg.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/boot_pair.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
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
u32 type(const char *line);

// Into the test start on channel 0 with the transmitter keyed for the test; false when any step
// failed.
bool keyed_on_channel_0(Shared &s) {
    s.settled = wait_for([] {
        return in_task(TASK_PERS, [] { return db_is_open(1) ? 1u : 0u; }) != 0 &&
               in_task(TASK_CP, [] { return rf_tx_sensitivity(851012500) != 0 ? 1u : 0u; }) != 0;
    }, 10'000) ? 1 : 0;
    if (s.settled == 0) {
        return false;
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
    return s.keyed != 0;
}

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
    if (!keyed_on_channel_0(s)) {
        return 1;
    }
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

// ---- two radios ---------------------------------------------------------------------------

struct AirShared {
    Shared a;
    u32 b_ready;
    u32 a_done;
    u32 b_done;
    u32 count;
    handled::Seen seen[16];
    u16 data[2];
};
AirShared *air_shared() { return shared_page<AirShared>(); }
AirShared *const g_air_at_start = air_shared();

int g_fd[2] = {-1, -1};

// The framed data path's buffer (0x1817, no port): its sync word becomes the tone level.
void give_buffer(void) {
    std::vector<u8> m(20, 0);
    const TaskMessage head{20, VDATA_MSG_BUFFER, MSG_KIND_INLINE};
    std::memcpy(m.data(), &head, sizeof head);
    const u16 size = 300;
    const u32 no_port = VDATA_NO_PORT;
    std::memcpy(m.data() + 12, &size, 2);
    std::memcpy(m.data() + 16, &no_port, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m.data()));
}

int pattern_to_the_air() {
    AirShared &s = *air_shared();
    close(g_fd[1]);
    sim::air::bus_attach(g_fd[0]);
    (void)wait_for([&] { return s.b_ready != 0; }, 30'000);
    if (keyed_on_channel_0(s.a)) {
        give_buffer();
        (void)wait_for([] {
            return in_task(TASK_CP, [] { return u32{audio_get_tone_level()}; }) ==
                   DSP_TONE_SYNC_VDATA;
        }, 2'000);
        dsp_model_tone_b_clear();
        s.a.pattern_code = type("10 0 000441424344");
        wait_for([&] { return s.b_done != 0; }, 5'000);
        s.a.words = static_cast<u32>(dsp_model_tone_b_words().size());
        s.a.stop_code = type("10");
    }
    s.a_done = 1;
    sim::air::bus_detach();
    shutdown(g_fd[0], SHUT_RDWR);
    return 0;
}

int hear_the_pattern() {
    AirShared &s = *air_shared();
    close(g_fd[0]);
    sim::air::bus_attach(g_fd[1]);
    (void)class4::to_channel_0();
    handled::History h({{TASK_PERS, VDATA_NOTE_TX_END, VDATA_NOTE_RX_END}});
    h.mark();
    give_buffer();
    class4::wait_until([] { return dsp_model_word_rx_sync() == DSP_TONE_SYNC_VDATA; }, 2'000);
    s.b_ready = 1;
    for (u32 t = 0; t < 30'000 && h.publish(s.seen) < 3; t += 10) {
        h.watch(10);
    }
    s.count = h.publish(s.seen);
    for (u32 i = 0; i < 2; ++i) {
        s.data[i] = static_cast<u16>(
            in_task(TASK_PERS, [i] { return u32{tmsg_get_assembly()[1 + i]}; }));
    }
    s.b_done = 1;
    class4::wait_until([&] { return s.a_done != 0; }, 10'000);
    sim::air::bus_detach();
    shutdown(g_fd[1], SHUT_RDWR);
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

TEST(PatternBoot, ThePatternCrossesTheAirToASecondRadio) {
    std::memset(air_shared(), 0, sizeof(AirShared));
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, g_fd), 0);
    const std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty());
    sim::BoardOptions oa;
    oa.air_scenario = sim::air::default_scenario();
    oa.boot_mode = '%';
    sim::BoardOptions ob;
    ob.air_scenario = sim::air::default_scenario();
    std::optional<sim::Board> a;
    std::optional<sim::Board> b;
    a.emplace(oa);
    b.emplace(ob);
    ASSERT_EQ(codeplug::program(*a, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    ASSERT_EQ(codeplug::program(*b, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    sim::Boot ra{};
    sim::Boot rb{};
    boot_pair(*a, pattern_to_the_air, *b, hear_the_pattern, ra, rb);
    close(g_fd[0]);
    close(g_fd[1]);
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    const AirShared &s = *air_shared();
    ASSERT_EQ(s.b_ready, 1u);
    ASSERT_EQ(s.a.keyed, 1u);
    EXPECT_EQ(s.a.pattern_code, 0u);
    EXPECT_GE(s.a.words, 5u);
    EXPECT_EQ(s.a.stop_code, 0u);
    EXPECT_EQ(handled::ids_of(s.seen, s.count, TASK_PERS),
              (std::vector<u16>{VDATA_NOTE_RX_START, VDATA_NOTE_RX_WORDS, VDATA_NOTE_RX_END}));
    EXPECT_EQ(std::vector<u16>(s.data, s.data + 2), (std::vector<u16>{0x4142, 0x4344}));
}
