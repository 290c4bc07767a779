// tests/system/tx_keys_boot_test.cpp: the side keys of the booted radio (default configuration,
// the home channel through its repeater, sim/air's default scenario):
// - PTT (logical line 5, input function 20): the line module's press reaches the transmit
//   sources, which key call control (0x1803) and ask for the transmission as operation 0x1804;
//   the call goes out on the air (HDU, LDU1 with the own unit and talkgroup 1), and the release
//   ends it (0x1806, TDU).
// - EMERGENCY (logical line 4, input function 4, held 500 ms): the first press raises an alarm,
//   which counts down first (status 19) and then starts (status 0): call control gets the
//   channel clear 0x1805, emergency mode 0x1802 and the profile's setting 0x182E, and the alarm
//   cycle's first attempt reports status 3. The next press
//   cancels: status 2, and emergency mode goes off again about a second later.
// - PTT on an analogue channel of signalling class 4 (MDC-1200): the transmit arbitration takes
//   the voice request and answers the operation registry (0x0C0B), the burst identifies the radio
//   in the DSP trace (tone generator B's preamble, sync and seven coded words), and the release
//   (0x1806) ends the request there (0x0C09), so the registry's slot is free again and its
//   3,500 ms watchdog never fires.
// - A data-access question the radio services never answer leaves the pressed source waiting:
//   the 2000 ms channel watchdog stops the radio, and the crash record "err/1" names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess_mode.h"
#include "features/feat_emerg.h"
#include "features/feat_opreg.h"
#include "features/feat_ptt.h"
#include "features/signalling/mdc.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/kernel/kernel.h"
#include "runtime/crash.h"
#include "runtime/mailbox.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "storage/fs_volume.h"
#include "tests/runtime/jq.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"
#include "tests/system/class4_config.h"

namespace {

struct Seen {
    u16 id;
    u32 at_ms;  // since the scenario's mark
};

// What the boot's scenario saw, shared with the test's process.
struct Shared {
    u32 step;
    u32 captures;
    char lines[8][160];
    u32 seen_count;
    Seen seen[64];     // call control's messages of interest, in order
    u32 state_countdown;
    u32 state_running;
    u32 state_after;
    u32 status_count;
    u32 statuses[8];
    u32 answer_count;
    u16 answers[16];   // the registry's answers the PERS task handled, in order
    u8 keyed;          // the transmit arbitration's voice requester while the key was held
    u32 tx_state_after;
    u32 registry_busy_held;
    u32 registry_busy_after;
    u32 words;
    u16 sent[32];      // tone generator B's words
    u32 trace_words;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

bool channel_ready(void) {
    return boot_settled() &&
           wait_for([] { return sess_get_active_mode() == 1; }, 5'000) &&
           wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000);
}

// Call control's handled messages of interest, read from the message history as it goes: a ring
// slot whose record changed since the last look holds a message handled since then.
constexpr u16 kWatched[] = {0x1802, 0x1803, 0x1804, 0x1805, 0x1806, 0x182E};
struct Handled {
    u64 raw;  // reservation time
    u16 id;
};
constexpr u16 kAnswers[] = {0x0C08, 0x0C09, 0x0C0A, 0x0C0B, 0x0C0E};
std::vector<Handled> g_handled;  // in the order handled
std::vector<u16> g_answers;      // the PERS task's, in the order handled
std::map<const MessageHistoryRecord *, MessageHistoryRecord> g_shadow;
u64 g_mark_raw = 0;

void sample_history(bool keep) {
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        const MessageHistoryRecord *r = mbox_history_at(i);
        auto [at, fresh] = g_shadow.try_emplace(r, *r);
        if (!fresh && std::memcmp(&at->second, r, sizeof *r) == 0) {
            continue;
        }
        at->second = *r;
        if (keep && r->mailbox == task_mailbox(TASK_CP) &&
            std::find(std::begin(kWatched), std::end(kWatched), r->id) != std::end(kWatched)) {
            g_handled.push_back({r->header.reserved_raw, static_cast<u16>(r->id)});
        }
        if (keep && r->mailbox == task_mailbox(TASK_PERS) &&
            std::find(std::begin(kAnswers), std::end(kAnswers), r->id) != std::end(kAnswers)) {
            g_answers.push_back(static_cast<u16>(r->id));
        }
    }
}

// From now on: what the history held before does not count.
void mark(void) {
    sample_history(false);
    g_handled.clear();
    g_answers.clear();
    g_mark_raw = sys_time_raw();
}

// Waits ms of radio time, sampling the history every tick.
void watch(u32 ms) {
    for (u32 t = 0; t < ms; t += KCLOCK_TICK_MS) {
        kthread_delay(1);
        sample_history(true);
    }
}

void publish_seen(void) {
    Shared &s = *shared();
    s.seen_count = 0;
    for (const Handled &h : g_handled) {
        if (s.seen_count < 64) {
            s.seen[s.seen_count++] = {h.id, static_cast<u32>((h.raw - g_mark_raw) / SYS_RAW_PER_MS)};
        }
    }
    s.answer_count = 0;
    for (u16 id : g_answers) {
        if (s.answer_count < 16) {
            s.answers[s.answer_count++] = id;
        }
    }
}

int ptt_call(void) {
    if (!channel_ready()) {
        return 1;
    }
    mark();
    sim::panel::press("PTT");
    watch(1500);  // 1.5 s of voice
    sim::panel::release("PTT");
    watch(2000);
    publish_seen();
    Shared &s = *shared();
    s.captures = static_cast<u32>(sim::air::captures().size());
    std::vector<std::string> text;
    for (const sim::air::AirCapture &c : sim::air::captures()) {
        text.push_back(c.text);
    }
    keep_first_lines(shared()->lines, text, {"HDU nac=293", "LDU1 nac=293 LC group tg=1 src=1001", "TDU nac=293"});
    s.step = 2;
    return 0;
}

// Channel 0 (analogue, signalling class 4): PTT held 1.5 s, then released.
int ptt_on_analogue(void) {
    if (!class4::to_channel_0()) {
        return 1;
    }
    Shared &s = *shared();
    dsp_model_tone_b_clear();
    const size_t trace_from = dsp_model_trace().size();
    mark();
    sim::panel::press("PTT");
    watch(1500);
    s.keyed = rfctl_tx_view_for_tests().active[4];
    s.registry_busy_held = feat_opreg_busy();
    sim::panel::release("PTT");
    watch(2000);
    publish_seen();
    s.tx_state_after = rfctl_tx_view_for_tests().tx_state;
    s.registry_busy_after = feat_opreg_busy();
    const std::vector<u16> &w = dsp_model_tone_b_words();
    s.words = static_cast<u32>(w.size());
    for (size_t i = 0; i < w.size() && i < 32; ++i) {
        s.sent[i] = w[i];
    }
    const std::vector<std::string> &trace = dsp_model_trace();
    for (size_t i = trace_from; i < trace.size(); ++i) {
        s.trace_words += trace[i].find("tone B word") != std::string::npos ? 1 : 0;
    }
    s.step = 2;
    return 0;
}

// In the PERS task, which owns the emergency: its state and the statuses it posted.
volatile u32 *g_state_out = nullptr;
void read_state(void *) {
    *g_state_out = feat_emerg_state_for_tests();
    shared()->status_count = feat_emerg_statuses_for_tests(shared()->statuses, 8);
}
u32 emergency_state(void) {
    volatile u32 state = 0xFFFF;
    g_state_out = &state;
    msg_post_call(TASK_PERS, read_state);
    wait_for([&] { return state != 0xFFFF; }, 1000);
    return state;
}

int emergency(void) {
    if (!channel_ready()) {
        return 1;
    }
    Shared &s = *shared();
    mark();
    sim::panel::hold("EMERGENCY", 600);
    watch(1000);
    s.state_countdown = emergency_state();
    watch(30'000);  // the configured countdown
    s.state_running = emergency_state();
    sim::panel::hold("EMERGENCY", 600);
    watch(3000);
    s.state_after = emergency_state();
    publish_seen();
    s.step = 2;
    return 0;
}

// The radio services as they would be if they never answered the data-access question.
void silent_data_access(void *) {
    FeatPttOps ops{};
    ops.request_data_access = [] { return u32{2}; };
    feat_ptt_set_ops(&ops);
}

int unanswered_access(void) {
    if (!channel_ready()) {
        return 1;
    }
    msg_post_call(TASK_PERS, silent_data_access);
    kthread_delay(10);
    sim::panel::press("PTT");
    kthread_delay(300);  // the watchdog ends the boot before this
    return 2;
}

std::string g_err;  // the host file the crash record is read into

class TxKeysBoot : public testing::Test {
  protected:
    void SetUp() override { std::memset(shared(), 0, sizeof(Shared)); }
    sim::Boot boot(int (*scenario)(void)) {
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/default.air";
        sim::Board board(o);
        EXPECT_EQ(codeplug::program(board, codeplug::default_images()).ended,
                  sim::Ended::RETURNED);
        return board.boot(scenario);
    }
    static std::vector<u16> ids() {
        std::vector<u16> out;
        for (u32 i = 0; i < shared()->seen_count; ++i) {
            out.push_back(shared()->seen[i].id);
        }
        return out;
    }
    static u32 at(u16 id, u32 nth = 0) {
        for (u32 i = 0; i < shared()->seen_count; ++i) {
            if (shared()->seen[i].id == id && nth-- == 0) {
                return shared()->seen[i].at_ms;
            }
        }
        return 0xFFFFFFFF;
    }
};

TEST_F(TxKeysBoot, ThePttSideKeyTransmitsOnTheHomeChannelUntilItIsReleased) {
    const sim::Boot r = boot(ptt_call);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "the home channel never settled";
    EXPECT_EQ(ids(), (std::vector<u16>{0x1803, 0x1804, 0x1806, 0x1803}));
    EXPECT_LT(at(0x1804), 100u) << "the press asks at once";
    EXPECT_GE(at(0x1806), 1400u) << "the release ends it";
    EXPECT_GT(s.captures, 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NE(std::string(s.lines[i]), "") << "air capture " << i;
    }
}

TEST_F(TxKeysBoot, ThePttSideKeyOnAnAnalogueClassFourChannelIdentifiesAndIsReleased) {
    const std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty()) << "the default configuration's network 0 or MDC profile moved";
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(ptt_on_analogue);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "channel 0 never settled";
    EXPECT_EQ(ids(), (std::vector<u16>{0x1803, 0x1804, 0x1806, 0x1803}));
    EXPECT_GE(at(0x1806), 1400u) << "the release ends it";
    // Accepted, then ended, for the voice request (the registry's slot) and for the
    // identification burst beside it (a client of its own, whose answers the registry ignores).
    EXPECT_EQ(std::vector<u16>(s.answers, s.answers + s.answer_count),
              (std::vector<u16>{0x0C0B, 0x0C0B, 0x0C09, 0x0C09}));
    EXPECT_EQ(s.registry_busy_held, 1u) << "the burst's end left the voice request's slot alone";
    EXPECT_EQ(s.registry_busy_after, 0u) << "the release answered the slot";
    EXPECT_EQ(s.keyed, 1u) << "the voice requester held the transmitter";
    EXPECT_EQ(s.tx_state_after, 0u) << "the transmission ended";
    std::vector<u16> expected(MDC_FRAME_WORDS);
    feat_mdc_build_packet(0x8001, class4::kOwnUnit, expected.data());
    ASSERT_EQ(s.words, MDC_FRAME_WORDS) << "one PTT identification";
    EXPECT_EQ(std::vector<u16>(s.sent, s.sent + MDC_FRAME_WORDS), expected);
    EXPECT_EQ((std::vector<u16>{s.sent[0], s.sent[1], s.sent[2], s.sent[3], s.sent[4], s.sent[5]}),
              (std::vector<u16>{0x0000, 0x0000, 0xFFFF, 0xFFFB, 0x7240, 0x99A7}));
    EXPECT_EQ(s.trace_words, MDC_FRAME_WORDS) << "each word in the DSP trace";
}

TEST_F(TxKeysBoot, TheEmergencyKeyRaisesAnAlarmAfterTheCountdownAndTheNextPressCancelsIt) {
    const sim::Boot r = boot(emergency);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "the home channel never settled";
    EXPECT_EQ(s.state_countdown, FEAT_EMERG_COUNTDOWN);
    EXPECT_EQ(s.state_running, FEAT_EMERG_ALARM_CYCLE);
    EXPECT_EQ(s.state_after, FEAT_EMERG_IDLE);
    // The alarm cycle's first attempt reports status 3 before the cancel ends it.
    ASSERT_EQ(s.status_count, 4u);
    EXPECT_EQ(s.statuses[0], FEAT_EMERG_STATUS_COUNTDOWN);
    EXPECT_EQ(s.statuses[1], FEAT_EMERG_STATUS_ALARM);
    EXPECT_EQ(s.statuses[2], FEAT_EMERG_STATUS_ALARM_TX);
    EXPECT_EQ(s.statuses[3], FEAT_EMERG_STATUS_ENDED);
    // The start after the countdown: channel clear, emergency mode on, the profile's setting
    // (15, 1); after the cancel the settings back (15, 0) and (11, 0), then mode off a second
    // later.
    EXPECT_EQ(ids(), (std::vector<u16>{0x1805, 0x1802, 0x182E, 0x182E, 0x182E, 0x1802}));
    EXPECT_GE(at(0x1805), 30'000u);
    EXPECT_GE(at(0x1802, 1), at(0x182E, 2) + 1000);
    EXPECT_LE(at(0x1802, 1), at(0x182E, 2) + 1100);
}

TEST_F(TxKeysBoot, ADataAccessNeverAnsweredEndsInTheChannelWatchdogsFatal) {
    g_err = testing::TempDir() + std::to_string(getpid()) + "_ptt_err1.json";
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(unanswered_access);
    ASSERT_EQ(r.ended, sim::Ended::FATAL) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);
    ASSERT_TRUE(copy_err_file(board, g_err));
    EXPECT_EQ(jq_file(g_err, ".type").out, "\"error\"");
    EXPECT_EQ(jq_file(g_err, ".info1").out, std::to_string(FEAT_PTT_FATAL_WATCHDOG));
    std::remove(g_err.c_str());
}

}  // namespace
