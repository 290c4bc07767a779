// tests/system/scan_boot_test.cpp: the scan engine in the booted radio, in virtual time, against
// the air around it (sim/air). The configuration gets a third channel (analogue, 851.06875 MHz,
// in place of a control channel of the trunked network) behind channel-list entry 2; the test
// installs a scan list of three members: A entry 1 (conventional P25, 851.025 MHz), B entry 0
// (analogue, 851.0125 MHz) and C entry 2 (analogue, 851.06875 MHz), hang time 500 ms.
// - with nothing on the air the scan tunes every member in turn, from the home channel on, and
//   stops when told;
// - a carrier keyed on B stops the scan on B, and the PERS task receives the notice 0x0C20 for
//   entry 0; once the carrier is gone the hang time (500 ms) runs out and the scan resumes;
// - each member takes its own subaudible settings (B a 100.0 Hz tone, C the digital code 023, A
//   none), and a member settles 540 ms, or 1,000 ms on a digital code with qualification on;
// - a carrier with B's tone stops the scan on B with and without qualification;
// - with C as the list's priority member, the scan resting on B samples C through CP jobs (the
//   DSP's job start and finish, commands 84 and 85, answered "job ready"), one a priority
//   interval; a quiet C, or a DSP that declines the jobs, keeps the scan on B; a strong carrier on
//   C takes it there (0x0C20 with priority rank 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "callctl/cp_chansel.h"
#include "callctl/scan_engine.h"
#include "callctl/scan_control.h"
#include "callctl/scan_list.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/scan_state.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr u16 kEntryA = 1;
constexpr u16 kEntryB = 0;
constexpr u16 kEntryC = 2;
constexpr u32 kHangMs = 500;
constexpr u32 kIntervalMs = 1500;  // the priority interval, every kind

struct Shared {
    u32 settled;
    u32 started;
    u16 visits[32];  // the members the engine tuned, in order (repeats folded)
    u32 visit_n;
    u32 air_taken;
    u32 stopped;      // the engine stopped on B
    u32 stopped_entry;
    u32 notices[32];  // the scan notices the PERS task received
    u32 notice_n;
    u32 notice_entry_0c20;  // the entry of the first 0x0C20
    u64 carrier_off_ns;
    u64 resumed_ns;   // the engine left B after the carrier went
    u32 resumed_entry;
    u32 final_state;
    // Each settle timer start: the member, its time and the receive subaudible set-up then.
    struct Settle {
        u16 entry;
        u32 ms;
        u32 rx_type;
        u32 rx_value;  // R3 (tenths of a hertz) for a tone, the code for a digital code
        u64 at_ns;
    } settles[32];
    u32 settle_n;
    // The priority look (C the priority member, resting on B).
    u32 stop_entries[8];  // the entries of the 0x0C20 notices, in order
    u32 stop_ranks[8];
    u32 stop_n;
    u32 jobs_before, jobs_quiet, finishes_quiet, ready_quiet;  // commands 84, 85, "job ready"
    u32 quiet_ms;          // how long the looks at a quiet C were counted
    u32 on_b_after_quiet;  // the engine still rests on B after the quiet looks
    u32 declined;             // "job declined" while the DSP declines
    u32 on_b_after_declined;
    u32 moved_to_c;        // a carrier on C took the scan there
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();
bool g_key_carrier = false;  // set before the boot
const char *g_carrier_on = "analog 851012500 level -700 carrier on";  // B's carrier
bool g_qualify = false;      // the list qualifies its members' activity
bool g_switching = false;    // the scan starts while the session hands the channel over
bool g_priority = false;     // C is the list's priority member, the ring holds A and B

}  // namespace

extern "C" int __real__Z20scanst_handle_noticePK11TaskMessage(const TaskMessage *message);
// The PERS task's scan notices, as they arrive.
extern "C" int __wrap__Z20scanst_handle_noticePK11TaskMessage(const TaskMessage *message) {
    Shared &s = *shared();
    if (s.notice_n < 32) {
        s.notices[s.notice_n] = message->id;
    }
    ++s.notice_n;
    if (message->id == SCAN_NOTE_STOPPED_ON && s.notice_entry_0c20 == 0xFFFF &&
        message->length >= 10) {
        u16 entry = 0;
        std::memcpy(&entry, reinterpret_cast<const u8 *>(message) + 8, sizeof entry);
        s.notice_entry_0c20 = entry;
    }
    if (message->id == SCAN_NOTE_STOPPED_ON && message->length >= 16) {
        const u8 *b = reinterpret_cast<const u8 *>(message);
        if (s.stop_n < 8) {
            u16 entry = 0;
            u32 rank = 0;
            std::memcpy(&entry, b + 8, sizeof entry);
            std::memcpy(&rank, b + 12, sizeof rank);
            s.stop_entries[s.stop_n] = entry;
            s.stop_ranks[s.stop_n] = rank;
        }
        ++s.stop_n;
    }
    return __real__Z20scanst_handle_noticePK11TaskMessage(message);
}

extern "C" void __real__Z17scan_settle_startj(u32 ms);
// The CP task's settle timer starts, with the member being settled and its subaudible set-up.
extern "C" void __wrap__Z17scan_settle_startj(u32 ms) {
    Shared &s = *shared();
    if (s.settle_n < 32) {
        SubaudibleConfig rx{};
        subaud_rx_config_copy(&rx);
        u32 value = 0;
        if (rx.type == 1) {
            u16 r3 = 0;
            std::memcpy(&r3, rx.body + 8, sizeof r3);
            value = r3;
        } else if (rx.type == 2) {
            std::memcpy(&value, rx.body + 4, sizeof value);
        }
        s.settles[s.settle_n] = {scan_eng_view_for_tests().current.entry, ms, subaud_rx_type(),
                                 value, khw_now_ns()};
    }
    ++s.settle_n;
    __real__Z17scan_settle_startj(ms);
}

namespace {

// The default configuration with channel 3 analogue (851.06875 MHz, network 0) and channel-list
// entry 2 on it; with subaudible, B on a tone and C on a digital code. Empty when the default
// text moved.
std::string configuration(bool subaudible = false) {
    std::string cfg = codeplug::default_text();
    const std::string ch3 =
        "  instance 3\n    15 = 806068750\n    16 = 851068750\n    19 = 1\n    24 = 2\n";
    const size_t c = cfg.find(ch3);
    if (c == std::string::npos) {
        return "";
    }
    cfg.replace(c, ch3.size(),
                "  instance 3\n    3 = 1\n    15 = 851068750\n    16 = 851068750\n    19 = 0\n"
                "    24 = 0\n    42 = 1\n");
    const std::string e2 =
        "  instance 2                    # zone 3 \"South\"\n    0 = 3\n    1 = 1\n";
    const size_t e = cfg.find(e2);
    if (e == std::string::npos) {
        return "";
    }
    cfg.replace(e, e2.size(), "  instance 2\n    0 = 3\n    1 = 3\n");
    if (!subaudible) {
        return cfg;
    }
    // C (channel 3) on the code of index 0, 023, and B (channel 0) on the tone of index 4,
    // 100.0 Hz, both ways.
    const std::string c3 = "    16 = 851068750\n    19 = 0\n";
    const size_t c3_at = cfg.find(c3);
    if (c3_at == std::string::npos) {
        return "";
    }
    cfg.insert(c3_at + c3.size(), "    20 = 2\n    21 = 2\n");
    const std::string ch0 = "    16 = 851012500\n    19 = 0\n";
    const size_t b = cfg.find(ch0);
    if (b == std::string::npos) {
        return "";
    }
    cfg.insert(b + ch0.size(), "    20 = 1\n    21 = 1\n    22 = 4\n    23 = 4\n");
    return cfg;
}

// The scan list: list 0, items 1 to 3 in a ring (1 and 2 when C is the priority member).
u32 ring() { return g_priority ? 2 : 3; }
u32 list_field(u32 field, u16 instance) {
    switch (field) {
    case SCAN_F_HANG:
    case SCAN_F_HANG_SERVICE:
        return instance == 0 ? kHangMs : 0;
    case SCAN_F_FIRST_ITEM:
        return instance == 0 ? 1 : 0;
    case SCAN_F_ITEM_ENTRY: {
        constexpr u16 kEntries[4] = {0, kEntryA, kEntryB, kEntryC};
        return instance >= 1 && instance <= ring() ? kEntries[instance] : 0;
    }
    case SCAN_F_ITEM_NEXT:
        return instance >= 1 && instance <= ring() ? instance % ring() + 1 : 0;
    case SCAN_F_QUALIFY_OTHER:
        return instance == 0 && g_qualify ? 1 : 0;
    case SCAN_F_PRIO1_KIND:
        return instance == 0 && g_priority ? 1 : 0;
    case SCAN_F_PRIO1_ENTRY:
        return instance == 0 && g_priority ? kEntryC : 0;
    case SCAN_F_INTERVAL_0:
    case SCAN_F_INTERVAL_1:
    case SCAN_F_INTERVAL_2:
        return instance == 0 ? kIntervalMs : 0;
    default:
        break;
    }
    // The other lists' fields are absent; the channels' fields come from the configuration.
    const u32 record = field >> 8;
    if (record == SCAN_F_TYPE >> 8 || record == SCAN_F_ITEM_ENTRY >> 8 || !db_is_open(1) ||
        !db_has_instance(nullptr, field, instance)) {
        return 0;
    }
    return db_read_field(nullptr, field, instance, 0, 32, false, false);
}
u16 list_count() { return 1; }
const ScanConfigSource kSource{list_field, list_count, nullptr};

ScanEngineView view() {
    static ScanEngineView v;
    in_task(TASK_CP, [] {
        v = scan_eng_view_for_tests();
        return 0u;
    });
    return v;
}

void note_visit(u16 entry) {
    Shared &s = *shared();
    if (entry == SCAN_NO_ENTRY || (s.visit_n > 0 && s.visits[(s.visit_n - 1) % 32] == entry)) {
        return;
    }
    if (s.visit_n < 32) {
        s.visits[s.visit_n] = entry;
    }
    ++s.visit_n;
}

int scenario() {
    Shared &s = *shared();
    s.notice_entry_0c20 = 0xFFFF;
    s.settled = boot_settled() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    in_task(TASK_CP, [] {
        if (g_switching) {
            // A protocol-mode hand-over, as the start-up's runs: the scan's first tune is refused.
            (void)cp_request_p25_mode(1);
        }
        scan_list_set_source_for_tests(&kSource);
        scan_eng_start(1, 0, kEntryA);
        return 0u;
    });
    s.started = wait_for([] { return view().state != SCAN_S_IDLE; }, 1000) ? 1 : 0;

    // Nothing on the air: a round over every member.
    wait_for([] {
        note_visit(view().current.entry);
        return shared()->visit_n >= 4;
    }, 10'000);
    if (!g_key_carrier) {
        in_task(TASK_CP, [] {
            scan_eng_stop(nullptr);
            return 0u;
        });
        kthread_delay(500);
        s.final_state = view().state;
        return 0;
    }

    s.air_taken = air(g_carrier_on) ? 1 : 0;
    s.stopped = wait_for([] {
        const ScanEngineView v = view();
        note_visit(v.current.entry);
        return v.state == SCAN_S_STOPPED && v.current.entry == kEntryB;
    }, 10'000) ? 1 : 0;
    s.stopped_entry = view().current.entry;
    wait_for([] { return shared()->notice_entry_0c20 != 0xFFFF; }, 1000);
    kthread_delay(1000);  // the carrier holds the scan on B

    air("analog 851012500 carrier off");
    s.carrier_off_ns = khw_now_ns();
    wait_for([] {
        const ScanEngineView v = view();
        return v.state != SCAN_S_STOPPED || v.current.entry != kEntryB;
    }, 5000);
    s.resumed_ns = khw_now_ns();
    wait_for([] {
        const ScanEngineView v = view();
        return v.current.entry != kEntryB && v.current.entry != SCAN_NO_ENTRY;
    }, 5000);
    s.resumed_entry = view().current.entry;
    s.final_state = view().state;
    in_task(TASK_CP, [] {
        scan_eng_stop(nullptr);
        return 0u;
    });
    kthread_delay(500);
    in_task(TASK_CP, [] {
        scan_list_set_source_for_tests(nullptr);
        return 0u;
    });
    return 0;
}

u32 trace_count(const char *what) {
    u32 n = 0;
    for (const std::string &line : dsp_model_trace()) {
        n += line.find(what) != std::string::npos ? 1 : 0;
    }
    return n;
}

bool resting_on(u16 entry) {
    const ScanEngineView v = view();
    return v.state == SCAN_S_STOPPED && v.current.entry == entry;
}

// C is the priority member: B's carrier stops the scan there, the looks at a quiet C leave it on
// B, a carrier on C takes it to C.
int priority_scenario() {
    Shared &s = *shared();
    s.notice_entry_0c20 = 0xFFFF;
    s.settled = boot_settled() ? 1 : 0;
    if (s.settled == 0) {
        return 1;
    }
    s.air_taken = air("analog 851012500 level -700 carrier on") ? 1 : 0;
    in_task(TASK_CP, [] {
        scan_list_set_source_for_tests(&kSource);
        scan_eng_start(1, 0, kEntryA);
        return 0u;
    });
    s.started = wait_for([] { return view().state != SCAN_S_IDLE; }, 1000) ? 1 : 0;
    s.stopped = wait_for([] { return resting_on(kEntryB); }, 10'000) ? 1 : 0;
    s.stopped_entry = view().current.entry;

    const u32 jobs = dsp_model_count_of(84);
    const u32 finishes = dsp_model_count_of(85);
    const u32 ready = trace_count("job ready");
    s.jobs_before = jobs;
    const u64 quiet_from = khw_now_ns();
    kthread_delay((2 * kIntervalMs + 1000) / KCLOCK_TICK_MS);  // two looks at least
    wait_for([] { return view().state != SCAN_S_LOOK; }, 3000);
    s.quiet_ms = static_cast<u32>((khw_now_ns() - quiet_from) / 1'000'000u);
    s.jobs_quiet = dsp_model_count_of(84) - jobs;
    s.finishes_quiet = dsp_model_count_of(85) - finishes;
    s.ready_quiet = trace_count("job ready") - ready;
    s.on_b_after_quiet = resting_on(kEntryB) ? 1 : 0;

    // The DSP declines the jobs (opcode 58): the looks end without a sample, the scan stays on B.
    const u32 declined = trace_count("job declined");
    dsp_model_knobs().job_declines = true;
    kthread_delay((kIntervalMs + 1000) / KCLOCK_TICK_MS);
    wait_for([] { return view().state != SCAN_S_LOOK; }, 3000);
    dsp_model_knobs().job_declines = false;
    s.declined = trace_count("job declined") - declined;
    s.on_b_after_declined = resting_on(kEntryB) ? 1 : 0;

    air("analog 851068750 level -400 carrier on");
    s.moved_to_c = wait_for([] { return resting_on(kEntryC); }, 3 * kIntervalMs + 3000) ? 1 : 0;
    s.final_state = view().state;
    in_task(TASK_CP, [] {
        scan_eng_stop(nullptr);
        return 0u;
    });
    kthread_delay(500);
    in_task(TASK_CP, [] {
        scan_list_set_source_for_tests(nullptr);
        return 0u;
    });
    return 0;
}

// Boots the radio with the three-member configuration and runs the scenario.
sim::Boot boot_scan(bool key_carrier, int (*run)() = scenario, bool subaudible = false) {
    g_key_carrier = key_carrier;
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    const std::string cfg = configuration(subaudible);
    if (cfg.empty() ||
        codeplug::program(board, codeplug::images_of(cfg)).ended != sim::Ended::RETURNED) {
        return sim::Boot{};
    }
    return board.boot(run);
}

std::string visits_of(const Shared &s) {
    std::string visits;
    for (u32 i = 0; i < std::min<u32>(s.visit_n, 32); ++i) {
        visits += std::to_string(s.visits[i]) + " ";
    }
    return visits;
}

}  // namespace

TEST(ScanBoot, WithNothingOnTheAirTheScanTunesEveryMemberInTurn) {
    ASSERT_FALSE(configuration().empty()) << "the default configuration moved";
    ASSERT_FALSE(configuration(true).empty()) << "the default configuration moved";
    g_qualify = true;
    const sim::Boot r = boot_scan(false, scenario, true);
    g_qualify = false;
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    ASSERT_EQ(s.settled, 1u);
    ASSERT_EQ(s.started, 1u) << "the scan started";
    ASSERT_GE(s.visit_n, 4u) << "the scan went round: " << visits_of(s);
    // From the home channel (A) on, in list order and round again.
    EXPECT_EQ(s.visits[0], kEntryA) << visits_of(s);
    EXPECT_EQ(s.visits[1], kEntryB) << visits_of(s);
    EXPECT_EQ(s.visits[2], kEntryC) << visits_of(s);
    EXPECT_EQ(s.visits[3], kEntryA) << visits_of(s);
    EXPECT_EQ(s.final_state, SCAN_S_IDLE) << "the scan stopped";

    // Each member settles with its own subaudible set-up: A none, B the 100.0 Hz tone, C the
    // code 023 (19); 540 ms, or 1,000 ms on C's digital code with qualification on.
    struct Want {
        u16 entry;
        u32 ms, rx_type, rx_value;
    };
    const Want kWant[3] = {{kEntryA, 540, 0, 0},
                           {kEntryB, 540, 1, 1000},
                           {kEntryC, 1000, 2, subaud_dcs_codeword(19)}};
    ASSERT_GE(s.settle_n, 4u);
    for (u32 i = 0; i < std::min<u32>(s.settle_n, 32); ++i) {
        const Shared::Settle &t = s.settles[i];
        const Want *w = std::find_if(std::begin(kWant), std::end(kWant),
                                     [&](const Want &x) { return x.entry == t.entry; });
        ASSERT_NE(w, std::end(kWant)) << "settle " << i << " on entry " << t.entry;
        EXPECT_EQ(t.ms, w->ms) << "entry " << t.entry;
        EXPECT_EQ(t.rx_type, w->rx_type) << "entry " << t.entry;
        EXPECT_EQ(t.rx_value, w->rx_value) << "entry " << t.entry;
    }
}

// A scan started while the session switches has its first tune refused; the channel manager
// takes the select up again once the session is free, and the scan goes on from that load
// instead of reloading its channel into the next hand-over for good.
TEST(ScanBoot, AScanStartedWhileTheSessionSwitchesStillGoesRound) {
    *shared() = Shared{};
    g_switching = true;
    const sim::Boot r = boot_scan(false);
    g_switching = false;
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    ASSERT_EQ(s.started, 1u) << "the scan started";
    ASSERT_GE(s.visit_n, 4u) << "the scan went round: " << visits_of(s);
    EXPECT_EQ(s.visits[1], kEntryB) << visits_of(s);
    EXPECT_EQ(s.visits[2], kEntryC) << visits_of(s);
}

TEST(ScanBoot, ACarrierOnTheSecondMemberStopsTheScanAndTheHangTimeResumesIt) {
    ASSERT_FALSE(configuration().empty()) << "the default configuration moved";
    const sim::Boot r = boot_scan(true);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    ASSERT_EQ(s.settled, 1u);
    ASSERT_EQ(s.started, 1u) << "the scan started";
    ASSERT_EQ(s.air_taken, 1u);
    ASSERT_EQ(s.stopped, 1u) << "the scan stops on B; visits " << visits_of(s);
    EXPECT_EQ(s.stopped_entry, kEntryB);
    EXPECT_EQ(s.notice_entry_0c20, kEntryB) << "PERS received 0x0C20 for B";
    bool seen = false;
    for (u32 i = 0; i < std::min<u32>(s.notice_n, 32); ++i) {
        seen = seen || s.notices[i] == SCAN_NOTE_STOPPED_ON;
    }
    EXPECT_TRUE(seen);

    EXPECT_GE(s.resumed_ns - s.carrier_off_ns, u64{kHangMs} * 1'000'000u)
        << "not before the hang time";
    EXPECT_LT(s.resumed_ns - s.carrier_off_ns, u64{kHangMs + 700} * 1'000'000u);
    EXPECT_NE(s.resumed_entry, kEntryB) << "the scan went on to the next member";
}

// B programmed for the 100.0 Hz tone: a carrier with B's tone stops the scan on B, whether the
// list qualifies its members' activity (the tone is waited for and matches) or not (the tone is not
// waited for), and the hang time resumes it. With qualification the tone decoder only listens once
// the channel monitor opens on the carrier's level, above the channel kind's configured level.
TEST(ScanBoot, ACarrierWithTheToneOnAToneMemberStopsTheScanWithAndWithoutQualification) {
    ASSERT_FALSE(configuration(true).empty()) << "the default configuration moved";
    for (const bool qualify : {false, true}) {
        SCOPED_TRACE(qualify ? "qualified" : "not qualified");
        g_qualify = qualify;
        g_carrier_on = "analog 851012500 level -700 ctcss 100.0 carrier on";
        const sim::Boot r = boot_scan(true, scenario, true);
        g_carrier_on = "analog 851012500 level -700 carrier on";
        g_qualify = false;
        ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
        const Shared s = *shared();
        ASSERT_EQ(s.settled, 1u);
        ASSERT_EQ(s.started, 1u) << "the scan started";
        ASSERT_EQ(s.air_taken, 1u);
        EXPECT_EQ(s.stopped, 1u) << "the scan stops on B; visits " << visits_of(s);
        EXPECT_EQ(s.notice_entry_0c20, kEntryB) << "PERS received 0x0C20 for B";
        EXPECT_GE(s.resumed_ns - s.carrier_off_ns, u64{kHangMs} * 1'000'000u);
        EXPECT_NE(s.resumed_entry, kEntryB) << "the scan went on to the next member";
    }
}

TEST(ScanBoot, ThePriorityLookSamplesThePriorityMemberThroughCpJobsAndTakesItsCarrier) {
    ASSERT_FALSE(configuration().empty()) << "the default configuration moved";
    g_priority = true;
    const sim::Boot r = boot_scan(true, priority_scenario);
    g_priority = false;
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared s = *shared();
    ASSERT_EQ(s.settled, 1u);
    ASSERT_EQ(s.started, 1u);
    ASSERT_EQ(s.air_taken, 1u);
    ASSERT_EQ(s.stopped, 1u) << "the scan stops on B";
    // A quiet C: each look is one CP job, started (84, "job ready") and finished (85) on the
    // DSP; the scan stays on B.
    EXPECT_GE(s.jobs_quiet, 2u);
    EXPECT_LE(s.jobs_quiet, s.quiet_ms / kIntervalMs + 1) << "one sample a priority interval";
    EXPECT_EQ(s.finishes_quiet, s.jobs_quiet);
    EXPECT_EQ(s.ready_quiet, s.jobs_quiet);
    EXPECT_EQ(s.on_b_after_quiet, 1u);
    EXPECT_GE(s.declined, 1u) << "opcode 58";
    EXPECT_EQ(s.on_b_after_declined, 1u);
    // C's carrier: the next look hits and the scan rests on C, notified as priority-1.
    EXPECT_EQ(s.moved_to_c, 1u) << "state " << s.final_state;
    bool c_rank1 = false;
    for (u32 i = 0; i < std::min<u32>(s.stop_n, 8); ++i) {
        c_rank1 = c_rank1 || (s.stop_entries[i] == kEntryC && s.stop_ranks[i] == 1);
    }
    EXPECT_TRUE(c_rank1);
}
