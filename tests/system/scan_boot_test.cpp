// tests/system/scan_boot_test.cpp: the scan engine in the booted radio, in virtual time, against
// the air around it (sim/air). The configuration gets a third channel (analogue, 851.06875 MHz,
// in place of a control channel of the trunked network) behind channel-list entry 2; the test
// installs a scan list of three members: A entry 1 (conventional P25, 851.025 MHz), B entry 0
// (analogue, 851.0125 MHz) and C entry 2 (analogue, 851.06875 MHz), hang time 500 ms.
// - with nothing on the air the scan tunes every member in turn, from the home channel on, and
//   stops when told;
// - a carrier keyed on B stops the scan on B, and the PERS task receives the notice 0x0C20 for
//   entry 0; once the carrier is gone the hang time (500 ms) runs out and the scan resumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "callctl/chan_record.h"
#include "callctl/scan_engine.h"
#include "callctl/scan_control.h"
#include "callctl/scan_list.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/scan_state.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"

namespace {

constexpr u16 kEntryA = 1;
constexpr u16 kEntryB = 0;
constexpr u16 kEntryC = 2;
constexpr u32 kHangMs = 500;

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
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();
bool g_key_carrier = false;  // set before the boot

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
    return __real__Z20scanst_handle_noticePK11TaskMessage(message);
}

namespace {

// The default configuration with channel 3 analogue (851.06875 MHz, network 0) and channel-list
// entry 2 on it; empty when the default text moved.
std::string configuration() {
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
    const std::string e2 = "  instance 2\n    0 = 3\n    1 = 1\n";
    const size_t e = cfg.find(e2);
    if (e == std::string::npos) {
        return "";
    }
    cfg.replace(e, e2.size(), "  instance 2\n    0 = 3\n    1 = 3\n");
    return cfg;
}

// The scan list: list 0, items 1 to 3 in a ring.
u32 list_field(u32 field, u16 instance) {
    switch (field) {
    case SCAN_F_HANG:
    case SCAN_F_HANG_SERVICE:
        return instance == 0 ? kHangMs : 0;
    case SCAN_F_FIRST_ITEM:
        return instance == 0 ? 1 : 0;
    case SCAN_F_ITEM_ENTRY: {
        constexpr u16 kEntries[4] = {0, kEntryA, kEntryB, kEntryC};
        return instance >= 1 && instance <= 3 ? kEntries[instance] : 0;
    }
    case SCAN_F_ITEM_NEXT:
        return instance >= 1 && instance <= 3 ? instance % 3 + 1 : 0;
    default:
        return 0;
    }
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

    s.air_taken = air("analog 851012500 level -700 carrier on") ? 1 : 0;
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

// Boots the radio with the three-member configuration and runs the scenario.
sim::Boot boot_scan(bool key_carrier) {
    g_key_carrier = key_carrier;
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    const std::string cfg = configuration();
    if (cfg.empty() ||
        codeplug::program(board, codeplug::images_of(cfg)).ended != sim::Ended::RETURNED) {
        return sim::Boot{};
    }
    return board.boot(scenario);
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
    const sim::Boot r = boot_scan(false);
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
