// tests/system/emerg_trace_boot_test.cpp: the whole emergency of the booted radio on the default
// configuration's trunked network among the air's trunked sites (the radio locks on site 2 and
// registers there), with the network's emergency profile set to the alarm-cycle profile
// (instance 6: three alarm transmissions of 2 s, 10 s apart, then the follow-up phase; the
// acknowledged alarm in mode 2 with limit 3) and the network's wait for the location side:
// - the emergency key held 500 ms: after its countdown the start procedure walks its steps
//   against call control's and the site's answers (channel clear, the service query, the
//   location side, the trunking side's return to the control channel, the service request, the
//   grant, the profile), call control gets emergency mode on (0x1802) and the profile's setting;
// - the alarm cycle: status 3 at each attempt, EMRG_ALRM_REQ repeated on the air while the sites
//   stay mute, and after their acknowledge the attempt's timed transmission (0x1804);
// - the next press cancels: the cleanup and the end sequence run, status 2, and emergency mode
//   goes off (0x1802) a second later.
// With a profile whose alarm transmission time is 0, each attempt ends without a transmission
// and posts its result 0x1D1C.
// And on the home channel: a start that waits for the trunking side's answer, which call control
// never gives, is cancelled; the cleanup cannot stop it, so its bounded wait forces it on,
// records its event, and the end sequence runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callctl/chan_ctx.h"
#include "callctl/sess_mode.h"
#include "platform/hw/dsp/dsp_model.h"
#include "sim/codeplug/program.h"
#include "tests/support/evlog_seen.h"
#include "features/feat_alarm.h"
#include "features/feat_emerg.h"
#include "features/feat_emerg_proc.h"
#include "location/loc_emg.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/panel.h"
#include "sim/supervisor.h"
#include "tests/support/handled.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

using namespace trunk_call;

constexpr u16 kTrunkedEntry = 3;  // the channel list's entry of the trunked channel

struct Shared {
    u32 step;
    u32 count;
    handled::Seen seen[96];
    u32 trace_count;
    u8 trace[32];
    u32 status_count;
    u32 statuses[16];
    u32 state_running;
    u32 alarm_state;
    u32 attempts;
    u32 location_emergency;        // the location side's emergency flag after the attempts
    u32 location_emergency_after;  // ... after the cancel
    u32 state_after;
    u32 requests_muted;
    u32 requests_total;
    u32 acks;
    u32 stuck_step;    // the start procedure's step when the cancel came
    u32 forced;        // the cleanup's bounded wait recorded its event
    u32 forced_early;  // ... before the wait ran out
    u32 cleanup_after;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

handled::History &history(void) {
    static handled::History h({{TASK_CP, 0x1802, 0x1806},
                               {TASK_CP, 0x182E, 0x182E},
                               {TASK_PERS, FEAT_ALARM_MSG_RESULT, FEAT_ALARM_MSG_RESULT}});
    return h;
}

u32 emergency_state(void) {
    return in_task(TASK_PERS, [] { return feat_emerg_state_for_tests(); });
}

void every_site(const std::string &what) {
    for (u32 i = 0; i < 3; ++i) {  // the scenario's three sites
        air("site alarm " + std::to_string(i) + " " + what);
    }
}

u32 air_count(const char *needle) {
    u32 n = 0;
    for (const std::string &l : sim::air::log_lines()) {
        n += l.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

int emergency(void) {
    Shared &s = *shared();
    if (const int e = lock_on_site()) {
        return e;
    }
    if (!register_on_site()) {
        return 3;
    }
    // The user's selection: the trunked channel's entry, the emergency's target.
    in_task(TASK_PERS, [] { plat_set_active_sel_id(kTrunkedEntry); });
    every_site("mute");
    in_task(TASK_PERS, [] { feat_emerg_proc_trace_clear_for_tests(); });
    history().mark();
    sim::panel::hold("EMERGENCY", 600);
    // The countdown, then the start.
    for (u32 t = 0; t < 40'000 && emergency_state() != FEAT_EMERG_ALARM_CYCLE; t += 100) {
        history().watch(100);
    }
    s.state_running = emergency_state();
    history().watch(25'000);  // the sites stay mute: the alarm repeats
    s.requests_muted = air_count("< EMRG_ALRM_REQ");
    every_site("ack");
    history().watch(50'000);  // three attempts 10 s apart, then the follow-up phase
    s.acks = air_count("> ACK_RSP_FNE");
    in_task(TASK_PERS, [&s] {
        s.alarm_state = feat_alarm_state();
        s.attempts = feat_alarm_attempts();
        s.location_emergency = loc_emg_is_active();
    });
    sim::panel::hold("EMERGENCY", 600);
    history().watch(5000);
    s.state_after = emergency_state();
    s.requests_total = air_count("< EMRG_ALRM_REQ");
    in_task(TASK_PERS, [&s] {
        s.trace_count = feat_emerg_proc_trace_for_tests(s.trace, 32);
        s.location_emergency_after = loc_emg_is_active();
        s.status_count = feat_emerg_statuses_for_tests(s.statuses, 16);
    });
    s.count = history().publish(s.seen);
    s.step = 2;
    return 0;
}

// Call control's trunking side as it would be if it never answered the start's listener.
void silent_trunking(void *) {
    FeatEmergProcOps ops{};
    ops.active_selection = plat_get_active_sel_id;
    ops.current_network = chan_get_network_index;
    ops.trunk_listen = [](FeatEmergCallback) { return u8{5}; };
    feat_emerg_proc_set_ops(&ops);
}

bool home_channel_ready(void) {
    return boot_settled() && wait_for([] { return sess_get_active_mode() == 1; }, 5'000) &&
           wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000);
}

int unanswered_trunking(void) {
    Shared &s = *shared();
    if (!home_channel_ready()) {
        return 1;
    }
    msg_post_call(TASK_PERS, silent_trunking);
    kthread_delay(10);
    sim::panel::hold("EMERGENCY", 600);
    history().mark();
    history().watch(35'000);  // the countdown, then the start waits in step 8
    s.stuck_step = in_task(TASK_PERS, [] { return feat_emerg_proc_step(); });
    evlog_test_clear();
    sim::panel::hold("EMERGENCY", 600);
    history().watch(FEAT_EMERG_CLEANUP_WAIT_MS - 500);
    s.forced_early = evlog_test_seen(FEAT_EMERG_EVLOG_CLEANUP_FORCED) ? 1 : 0;
    history().watch(4000);
    s.forced = evlog_test_seen(FEAT_EMERG_EVLOG_CLEANUP_FORCED) ? 1 : 0;
    s.cleanup_after = emergency_state();
    s.count = history().publish(s.seen);
    s.step = 2;
    return 0;
}

// The default configuration with every network naming the alarm-cycle profile and waiting for
// the location side (the emergency's target is the radio's active selection); tx_seconds: the
// profile's alarm transmission time (the default's 2 s unless given).
codeplug::Images alarm_cycle_networks(const char *tx_seconds = nullptr) {
    std::string cfg = codeplug::default_text();
    if (tx_seconds != nullptr) {
        const size_t p = cfg.find("  instance 6                    # an alarm-cycle profile");
        const size_t t = p == std::string::npos ? p : cfg.find("    10 = 2\n", p);
        if (t == std::string::npos) {
            ADD_FAILURE() << "the alarm-cycle profile moved in the default configuration";
        } else {
            cfg.replace(t, 11, std::string("    10 = ") + tx_seconds + "\n");
        }
    }
    const std::string from = "    36 = 5\n";
    u32 n = 0;
    for (size_t at = cfg.find(from); at != std::string::npos; at = cfg.find(from, at)) {
        cfg.replace(at, from.size(), "    36 = 6\n    10 = 1\n");
        ++n;
    }
    if (n != 3) {
        ADD_FAILURE() << "the networks' record moved in the default configuration";
    }
    return codeplug::images_of(cfg);
}

// The default configuration with every network waiting for the location side.
codeplug::Images location_wait_networks(void) {
    std::string cfg = codeplug::default_text();
    const std::string from = "    36 = 5\n";
    const std::string to = "    36 = 5\n    10 = 1\n";
    for (size_t at = cfg.find(from); at != std::string::npos; at = cfg.find(from, at + to.size())) {
        cfg.replace(at, from.size(), to);
    }
    return codeplug::images_of(cfg);
}

class EmergTraceBoot : public SitesBoot<Shared> {
  protected:
    void SetUp() override { set_up_board(alarm_cycle_networks()); }
    static std::vector<u16> ids(void) {
        return handled::ids_of(shared()->seen, shared()->count, TASK_CP);
    }
    // When the nth message of this id reached its task (ms since the mark); ~0 when it did not.
    static u32 at(u16 id, u32 nth = 0) {
        for (u32 i = 0; i < shared()->count; ++i) {
            if (shared()->seen[i].id == id && nth-- == 0) {
                return shared()->seen[i].at_ms;
            }
        }
        return 0xFFFFFFFF;
    }
};

TEST_F(EmergTraceBoot, TheEmergencyKeyRunsTheStartTheAlarmCycleAndTheCancel) {
    const sim::Boot r = board->boot(emergency);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    // The start procedure's steps: prepare, clear the channel, the service query, the location
    // side, the trunking side, the service request, the grant, the profile; its reset at the end
    // of the profile and the cleanup's at the cancel.
    EXPECT_EQ(std::vector<u8>(s.trace, s.trace + s.trace_count),
              (std::vector<u8>{0, 2, 3, 4, 5, 7, 8, 9, 11, 10, 0, 0}));
    // The countdown, the alarm, the cycle started after the acknowledged alarm had its answer
    // (14), status 3 at each of its three attempts, and the end after the cancel.
    EXPECT_EQ(std::vector<u32>(s.statuses, s.statuses + s.status_count),
              (std::vector<u32>{FEAT_EMERG_STATUS_COUNTDOWN, FEAT_EMERG_STATUS_ALARM,
                                FEAT_EMERG_STATUS_CYCLE_ACKED, FEAT_EMERG_STATUS_ALARM_TX,
                                FEAT_EMERG_STATUS_ALARM_TX, FEAT_EMERG_STATUS_ALARM_TX,
                                FEAT_EMERG_STATUS_ENDED}));
    // While the sites are mute the acknowledged alarm repeats EMRG_ALRM_REQ; their acknowledge
    // ends it and each attempt's alarm is acknowledged in turn.
    EXPECT_EQ(s.state_running, FEAT_EMERG_ACK_ALARM);
    EXPECT_GE(s.requests_muted, 3u);
    EXPECT_GE(s.acks, 3u);
    EXPECT_EQ(s.attempts, 3u);
    EXPECT_EQ(s.alarm_state, FEAT_ALARM_FOLLOW_UP_WAIT) << "after the profile's limit";
    EXPECT_EQ(s.state_after, FEAT_EMERG_IDLE);
    // The location side keeps the emergency through the attempts (an attempt's alarm is not its
    // end, which would end the cycle's service request) and ends it with the cancel.
    EXPECT_EQ(s.location_emergency, 1u);
    EXPECT_EQ(s.location_emergency_after, 0u);
    // Call control: channel clear, mode on, the profile's setting; one timed transmission of
    // 2 s per attempt; after the cancel the settings back, then mode off a second later.
    EXPECT_EQ(ids(), (std::vector<u16>{0x1805, 0x1802, 0x182E, 0x1804, 0x1806, 0x1804, 0x1806,
                                       0x1804, 0x1806, 0x182E, 0x182E, 0x1802}));
    EXPECT_GE(at(0x1805), 30'000u) << "after the countdown";
    for (u32 n = 0; n < 3; ++n) {
        EXPECT_NEAR(at(0x1806, n) - at(0x1804, n), 2000, 100) << "attempt " << n;
    }
    for (u32 n = 1; n < 3; ++n) {
        EXPECT_NEAR(at(0x1804, n) - at(0x1806, n - 1), 10'000, 500) << "the interval " << n;
    }
    EXPECT_GE(at(0x1802, 1), at(0x182E, 2) + 1000);
    EXPECT_LE(at(0x1802, 1), at(0x182E, 2) + 1100);
}

// A profile whose alarm transmission time is 0: each attempt of the cycle reports status 3 and
// ends at once without a transmission, posting its result 0x1D1C; none counts, so the cycle
// keeps its interval until the cancel.
class EmergNoTxBoot : public EmergTraceBoot {
  protected:
    void SetUp() override { set_up_board(alarm_cycle_networks("0")); }
};

TEST_F(EmergNoTxBoot, AnAttemptWithoutATransmissionReportsItsResult) {
    const sim::Boot r = board->boot(emergency);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u);
    const std::vector<u16> cp = ids();
    EXPECT_EQ(std::count(cp.begin(), cp.end(), 0x1804), 0) << "no alarm transmission";
    const std::vector<u16> pers = handled::ids_of(s.seen, s.count, TASK_PERS);
    const u32 results = static_cast<u32>(std::count(pers.begin(), pers.end(), FEAT_ALARM_MSG_RESULT));
    const u32 attempts = static_cast<u32>(
        std::count(s.statuses, s.statuses + s.status_count, FEAT_EMERG_STATUS_ALARM_TX));
    EXPECT_GE(attempts, 3u) << "the attempts go on 10 s apart";
    EXPECT_EQ(results, attempts) << "one result per attempt";
    EXPECT_EQ(s.attempts, 0u) << "an attempt without a transmission counts nothing";
    EXPECT_EQ(s.state_after, FEAT_EMERG_IDLE);
    for (u32 n = 1; n < results; ++n) {
        EXPECT_NEAR(at(FEAT_ALARM_MSG_RESULT, n) - at(FEAT_ALARM_MSG_RESULT, n - 1), 10'000, 500)
            << "the interval " << n;
    }
}

TEST(EmergCleanupBoot, ACleanupWhoseTrunkingAnswerNeverComesEndsAfterItsBoundedWait) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::BoardOptions o;
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, location_wait_networks()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(unanswered_trunking);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 2u) << "the home channel never settled";
    EXPECT_EQ(s.stuck_step, 8u) << "the start waits for the trunking side's answer";
    EXPECT_EQ(s.forced_early, 0u);
    EXPECT_EQ(s.forced, 1u) << "the forced end is recorded";
    EXPECT_EQ(s.cleanup_after, FEAT_EMERG_IDLE);
    // The channel clear of the start; nothing more until the wait forces the cleanup on; then
    // the end sequence's settings and emergency mode off.
    const std::vector<u16> cp = handled::ids_of(s.seen, s.count, TASK_CP);
    EXPECT_EQ(cp, (std::vector<u16>{0x1805, 0x182E, 0x182E, 0x1802}));
}

}  // namespace
