// bench/scan_bench.cpp: the scan engine in the booted default radio with nothing on the air. A
// scan list of two members (channel-list entries 1, conventional P25, and 0, analogue) runs for
// forty member visits; the boot's scenario reads the engine's state every tick. Counters, in radio
// time unless named wall:
//   dwell_ms_mean / dwell_ms_max   how long the scan stays on a quiet member, from one member's
//                                  tune to the next one's;
//   claim_ms_mean / claim_ms_max   from the tune's claim of the receiver (the engine entering its
//                                  tuning state) to the established channel (the load that ends
//                                  the tuning state);
//   visits / claims                the member visits and the tunes measured (the engine's state is
//                                  read once a tick: a tuning state shorter than that is not seen);
//   wall_ms_per_visit              the host's wall time a member visit costs the simulation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/radio_bench.h"
#include "callctl/scan_engine.h"
#include "callctl/scan_list.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "tests/support/booted.h"

namespace {

constexpr u32 VISITS = 40;
constexpr u16 ENTRY_A = 1;  // conventional P25, the home channel
constexpr u16 ENTRY_B = 0;  // analogue

struct Figures {
    u32 visits;
    double dwell_ms_sum, dwell_ms_max;
    u32 claims;
    double claim_ms_sum, claim_ms_max;
    double wall_s;
    u32 failed;  // 1: the boot never settled, 2: the scan never started
};
Figures *const g_at_start = radio_bench::shared_page<Figures>();

// The list: one list, items 1 and 2 in a ring on A and B, hang time 500 ms; the channels' own
// fields come from the programmed configuration.
u32 list_field(u32 field, u16 instance) {
    switch (field) {
    case SCAN_F_HANG:
    case SCAN_F_HANG_SERVICE: return instance == 0 ? 500 : 0;
    case SCAN_F_FIRST_ITEM: return instance == 0 ? 1 : 0;
    case SCAN_F_ITEM_ENTRY: return instance == 1 ? ENTRY_A : instance == 2 ? ENTRY_B : 0;
    case SCAN_F_ITEM_NEXT: return instance == 1 ? 2 : instance == 2 ? 1 : 0;
    default: break;
    }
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

double radio_ms() { return static_cast<double>(khw_now_ns()) / 1e6; }

int scan_visits() {
    Figures &f = *radio_bench::shared_page<Figures>();
    if (!boot_settled()) {
        f.failed = 1;
        return 0;
    }
    in_task(TASK_CP, [] {
        scan_list_set_source_for_tests(&kSource);
        scan_eng_start(1, 0, ENTRY_A);
        return 0u;
    });
    if (!wait_for([] { return view().state != SCAN_S_IDLE; }, 1000)) {
        f.failed = 2;
        return 0;
    }
    const double wall0 = radio_bench::wall_s();
    u16 entry = SCAN_NO_ENTRY;
    u32 state = SCAN_S_IDLE;
    double entered = 0;   // the current member's tune
    double claimed = -1;  // the tuning state's start, until the channel's load ends it
    wait_for([&] {
        const ScanEngineView v = view();
        const double now = radio_ms();
        if (v.current.entry != entry && v.current.entry != SCAN_NO_ENTRY) {
            if (entry != SCAN_NO_ENTRY) {
                const double dwell = now - entered;
                f.dwell_ms_sum += dwell;
                f.dwell_ms_max = std::max(f.dwell_ms_max, dwell);
                ++f.visits;
            }
            entry = v.current.entry;
            entered = now;
        }
        if (v.state == SCAN_S_TUNING && state != SCAN_S_TUNING) {
            claimed = now;
        } else if (v.state != SCAN_S_TUNING && state == SCAN_S_TUNING && claimed >= 0) {
            const double claim = now - claimed;
            f.claim_ms_sum += claim;
            f.claim_ms_max = std::max(f.claim_ms_max, claim);
            ++f.claims;
            claimed = -1;
        }
        state = v.state;
        return f.visits >= VISITS;
    }, VISITS * 5'000);
    f.wall_s = radio_bench::wall_s() - wall0;
    in_task(TASK_CP, [] {
        scan_eng_stop(nullptr);
        return 0u;
    });
    wait_for([] { return view().state == SCAN_S_IDLE; }, 2000);
    in_task(TASK_CP, [] {
        scan_list_set_source_for_tests(nullptr);
        return 0u;
    });
    return 0;
}

void BM_ScanMemberVisits(benchmark::State &state) {
    sim::Board board(radio_bench::program_options());
    if (codeplug::program(board, codeplug::default_images()).ended != sim::Ended::RETURNED) {
        state.SkipWithError("programming the configuration failed");
        return;
    }
    Figures &f = *g_at_start;
    for (auto _ : state) {
        f = Figures{};
        const sim::Boot b = board.boot(scan_visits);
        if (b.ended != sim::Ended::RETURNED || f.failed != 0 || f.visits == 0 || f.claims == 0) {
            const std::string why = f.failed == 1   ? "the boot never settled"
                                    : f.failed == 2 ? "the scan never started"
                                                    : "the scan visited " +
                                                          std::to_string(f.visits) +
                                                          " members and settled " +
                                                          std::to_string(f.claims) + " times";
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(f.wall_s);
    }
    state.counters["dwell_ms_mean"] = f.dwell_ms_sum / f.visits;
    state.counters["dwell_ms_max"] = f.dwell_ms_max;
    state.counters["claim_ms_mean"] = f.claim_ms_sum / f.claims;
    state.counters["claim_ms_max"] = f.claim_ms_max;
    state.counters["visits"] = f.visits;
    state.counters["claims"] = f.claims;
    state.counters["wall_ms_per_visit"] = f.wall_s * 1000.0 / f.visits;
}
BENCHMARK(BM_ScanMemberVisits)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
