// tests/system/chan_act_boot_test.cpp: channel activity detection and transmit admission in the
// booted radio, in virtual time, against the air around it (sim/air):
// - on the home channel (conventional P25, network type 0, nothing on the air) a member check
//   with the vote sampler's time limit of 25 ms has decided nothing at its start and reports no
//   activity (0 to the listener) 25 ms after its start; the slot is free again;
// - on the analogue channel with a carrier on the air, the busy lockout refuses a transmission
//   with its code (1 carrier, 3 carrier with the own subaudible signal, none configured) and a
//   squelch check reports activity; once the carrier is gone the lockout admits. With a 100.0 Hz
//   tone typed on the console ("368 1 0 1000 0"), a carrier with the own tone is admitted under
//   lockout mode 2 and refused with 3 under mode 3; with another tone (94.8 Hz) mode 2 refuses
//   with 2 and mode 3 admits.
// - a time limit above 174 ms (only the vote sampler sets one, from its own constants) stops the
//   radio, and the crash record "err/1" names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "callctl/chan_act.h"
#include "callctl/chan_record.h"
#include "callctl/chan_seq.h"
#include "callctl/cp_chanstate.h"
#include "callctl/sess.h"
#include "console/console.h"
#include "instrumentation/instr.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/runtime/jq.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"

namespace {

constexpr u16 kAnalogueChannel = 0;
constexpr u32 kHz = 851'012'500;

struct Shared {
    u32 settled;
    u32 home_type;
    u32 early_verdict;  // right after the start
    u64 start_ns;       // the check's start, in radio time
    u64 heard_ns;       // the listener's first call
    u32 late_verdict;   // 40 ms on
    u32 slot_running;   // slot 0 after the expiry
    u32 heard[8];
    u32 heard_n;
    u32 selected;
    u32 analogue_type;
    u32 air_taken;
    u32 squelch_open;
    u32 refused_carrier;
    u32 refused_own_signal;
    u32 squelch_check;  // the listener's byte after a squelch check with the carrier on
    u32 squelch_closed;
    u32 admitted_after;
    u32 typed_code;
    u32 own_tone_match;
    u32 own_tone[2];    // lockout modes 2 and 3
    u32 other_tone_match;
    u32 other_tone[2];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void listener(const u8 *activity) {
    Shared &s = *shared();
    s.heard[s.heard_n % 8] = *activity;
    if (s.heard_n == 0) {
        s.heard_ns = khw_now_ns();
    }
    ++s.heard_n;
}

void select(u16 channel) {
    ChanSelectMsg r{};
    r.head = TaskMessage{sizeof r, CP_MSG_CHAN_RELEASE, MSG_KIND_INLINE};
    msg_send_copy(TASK_CP, &r.head);
    kthread_delay(200);
    ChanSelectMsg m{};
    m.head = TaskMessage{sizeof m, CP_MSG_CHAN_SELECT, MSG_KIND_INLINE};
    m.channel = channel;
    msg_send_copy(TASK_CP, &m.head);
}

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
    wait_for([] { return g_code != 0xFF; }, 2000);
    return g_code;
}

u32 match_state(void) { return in_task(TASK_CP, [] { return subaud_rx_match_state(); }); }

u32 lockout(u32 mode) {
    static u32 m;
    m = mode;
    return in_task(TASK_CP, [] {
        const SessAdmissionQuery q{m, 0, 0, 1, 1};
        return chan_adm_check(&q);
    });
}

int scenario() {
    Shared &s = *shared();
    s.settled = boot_settled() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    chan_act_listener_set(listener, 1);
    kthread_delay(10);
    s.home_type = in_task(TASK_CP, [] { return cp_chanstate_get()->network_type; });

    // The vote sampler's block: member check, sampling, 25 ms.
    s.early_verdict = in_task(TASK_CP, [] {
        ScanTuneBlock b{};
        b.purpose = 2;
        b.sampling = 1;
        b.time_limit_ms = 25;
        chan_set_scan_state(b);
        shared()->start_ns = khw_now_ns();
        chan_act_start();
        return chan_act_view().verdict;
    });
    kthread_delay(40);
    s.late_verdict = in_task(TASK_CP, [] { return chan_act_view().verdict; });
    s.slot_running = in_task(TASK_CP, [] { return u32{chan_act_view().slot_running[0]}; });

    select(kAnalogueChannel);
    s.selected = wait_for([] { return chan_get_current_channel() == kAnalogueChannel &&
                                      sess_get_rx_frequency() == kHz; },
                          5000) ? 1 : 0;
    kthread_delay(300);
    s.analogue_type = in_task(TASK_CP, [] { return cp_chanstate_get()->network_type; });
    s.air_taken = air("analog 851012500 level -700 carrier on") ? 1 : 0;
    s.squelch_open = wait_for([] {
        return in_task(TASK_CP, [] { return rf_sql_get_state(); }) == RF_SQL_OPEN;
    }, 2000) ? 1 : 0;
    s.refused_carrier = lockout(1);
    s.refused_own_signal = lockout(3);
    const u32 before = s.heard_n;
    in_task(TASK_CP, [] {
        ScanTuneBlock b{};
        b.purpose = 1;
        chan_set_scan_state(b);
        chan_act_start();
    });
    wait_for([before] { return shared()->heard_n != before; }, 200);
    s.squelch_check = s.heard_n != before ? s.heard[before % 8] : 0xFF;

    air("analog 851012500 carrier off");
    s.squelch_closed = wait_for([] {
        return in_task(TASK_CP, [] { return rf_sql_get_state(); }) == RF_SQL_CLOSED;
    }, 2000) ? 1 : 0;
    s.admitted_after = lockout(1);

    msg_post_call(TASK_PERS, [](void *) { con_set_reply_hook(capture); });
    s.typed_code = type("368 1 0 1000 0");
    air("analog 851012500 ctcss 100.0 carrier on");
    wait_for([] { return match_state() == SUBAUD_MATCH; }, 2000);
    s.own_tone_match = match_state();
    s.own_tone[0] = lockout(2);
    s.own_tone[1] = lockout(3);
    air("analog 851012500 ctcss 94.8 carrier on");
    wait_for([] { return match_state() == SUBAUD_NO_MATCH; }, 2000);
    s.other_tone_match = match_state();
    s.other_tone[0] = lockout(2);
    s.other_tone[1] = lockout(3);
    air("analog 851012500 carrier off");
    chan_act_listener_remove(listener);
    kthread_delay(10);
    return 0;
}

// A check with a time limit of 175 ms.
int overlong_time_limit() {
    if (!boot_settled()) {
        return 1;
    }
    msg_post_call(TASK_CP, [](void *) {
        ScanTuneBlock b{};
        b.purpose = 2;
        b.sampling = 1;
        b.time_limit_ms = CHAN_ACT_TIME_LIMIT_MAX_MS + 1;
        chan_set_scan_state(b);
        chan_act_start();
    });
    kthread_delay(1000);  // the fatal ends the boot before this
    return 2;
}

}  // namespace

TEST(ChanActBoot, ATimeLimitAbove174MsIsFatalAndTheCrashRecordNamesIt) {
    const std::string err = testing::TempDir() + std::to_string(getpid()) + "_chan_act_err1.json";
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(overlong_time_limit);
    ASSERT_EQ(r.ended, sim::Ended::FATAL) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(board.boot(files_ready).ended, sim::Ended::RETURNED);
    ASSERT_TRUE(copy_err_file(board, err));
    EXPECT_EQ(jq_file(err, ".type").out, "\"error\"");
    EXPECT_EQ(jq_file(err, ".info1").out, std::to_string(CHAN_ACT_FATAL_TIME_LIMIT));
}

TEST(ChanActBoot, ATimeLimitDecidesNoActivityAndTheBusyLockoutRefusesWhileACarrierIsOn) {
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended);
    const Shared s = *shared();
    ASSERT_EQ(s.settled, 1u);
    EXPECT_EQ(s.home_type, 0u) << "the home channel is conventional P25";
    EXPECT_EQ(s.early_verdict, CHAN_VERDICT_NONE) << "nothing decided at the start";
    EXPECT_GE(s.heard_ns - s.start_ns, 25'000'000u) << "not before 25 ms";
    EXPECT_LT(s.heard_ns - s.start_ns, 35'000'000u);
    EXPECT_EQ(s.late_verdict, CHAN_VERDICT_NO_ACTIVITY) << "the 25 ms time limit decided";
    EXPECT_EQ(s.slot_running, 0u);
    ASSERT_GE(s.heard_n, 1u);
    EXPECT_EQ(s.heard[0], 0u) << "the listener heard no activity";

    ASSERT_EQ(s.selected, 1u) << "the analogue channel is tuned";
    EXPECT_EQ(s.analogue_type, 1u);
    ASSERT_EQ(s.air_taken, 1u);
    ASSERT_EQ(s.squelch_open, 1u);
    EXPECT_EQ(s.refused_carrier, 1u) << "busy lockout by carrier";
    EXPECT_EQ(s.refused_own_signal, 3u) << "no subaudible signal configured: the carrier refuses";
    EXPECT_EQ(s.squelch_check, 1u) << "a squelch check hears the carrier";
    ASSERT_EQ(s.squelch_closed, 1u);
    EXPECT_EQ(s.admitted_after, 0u) << "no carrier: admitted";

    EXPECT_EQ(s.typed_code, 0u);
    ASSERT_EQ(s.own_tone_match, SUBAUD_MATCH);
    EXPECT_EQ(s.own_tone[0], 0u) << "mode 2: the own tone is admitted";
    EXPECT_EQ(s.own_tone[1], 3u) << "mode 3: the own tone refuses";
    ASSERT_EQ(s.other_tone_match, SUBAUD_NO_MATCH);
    EXPECT_EQ(s.other_tone[0], 2u) << "mode 2: another tone refuses";
    EXPECT_EQ(s.other_tone[1], 0u) << "mode 3: another tone is admitted";
}
