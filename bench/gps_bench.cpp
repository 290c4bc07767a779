// bench/gps_bench.cpp: the GPS fix processing. Sentences per wall second through the whole
// receive path (the stream split, framing and checksum, the RMC and GGA parsers, the merge into
// the current fix and the position triggers), with no trigger and with ten triggers open (a
// distance, speed, altitude, heading, stationary and fix trigger mix, re-armed so that they keep
// firing); and one trigger evaluation with ten triggers on its own.
//
// The PERS task is built once per process, as on the board (its init hook runs once).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "location/gps_fix.h"
#include "location/loc_trigger.h"
#include "location/nmea.h"
#include "platform/kernel/kernel.h"
#include "ports/port.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "tests/support/boot_ladder.h"

namespace {

std::string g_rx;
size_t g_at;
PortHandle g_port;

const PortOps kOps = [] {
    PortOps ops{};
    ops.rx_available = [](PortHandle *) {
        return static_cast<u16>(std::min<size_t>(g_rx.size() - g_at, 0xFFFF));
    };
    ops.read = [](PortHandle *, void *buf, u16 len) -> u16 {
        const u16 n = static_cast<u16>(std::min<size_t>(len, g_rx.size() - g_at));
        std::memcpy(buf, g_rx.data() + g_at, n);
        g_at += n;
        return n;
    };
    return ops;
}();

std::string sentence(const char *body) {
    unsigned sum = 0;
    for (const char *p = body; *p != '\0'; ++p) {
        sum ^= static_cast<unsigned char>(*p);
    }
    char out[160];
    std::snprintf(out, sizeof out, "$%s*%02X\r\n", body, sum);
    return out;
}

void ignore(TaskMessage *) {}
void on_event(const LocTriggerEvent *) {}

void up() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    boot_ladder_up(BootRung::BOARD);
    db_init(true);
    task_create(TASK_PERS, ignore);
    task_resume(TASK_PERS);
    kernel_run_until_blocked();
    task_release(TASK_PERS);
    kernel_run_until_blocked();
    port_handle_init(&g_port, 2, &kOps);
    gps_fix_start(0, 0, 0, 0);
    nmea_rx_alloc();
}

// One minute of a moving radio: 60 seconds of RMC and GGA, a step north and a turn each second.
std::string one_minute() {
    std::string s;
    for (int i = 0; i < 60; ++i) {
        char rmc[128];
        char gga[128];
        std::snprintf(rmc, sizeof rmc,
                      "GPRMC,1200%02d,A,4807.%04d,N,01131.5210,E,0%02d.5,%03d.4,090324,003.1,W", i,
                      1000 + 20 * i, 10 + i % 20, (i * 7) % 360);
        std::snprintf(gga, sizeof gga,
                      "GPGGA,1200%02d,4807.%04d,N,01131.5210,E,1,08,0.9,%d.4,M,46.9,M,,", i,
                      1000 + 20 * i, 500 + i);
        s += sentence(rmc) + sentence(gga);
    }
    return s;
}

void open_ten() {
    for (int i = 0; i < 10; ++i) {
        const u32 events[] = {LOC_EVT_DISTANCE | LOC_REARM_DISTANCE, LOC_EVT_SPEED | LOC_REARM_SPEED,
                              LOC_EVT_ALTITUDE | LOC_REARM_ALTITUDE,
                              LOC_EVT_HEADING | LOC_REARM_HEADING, LOC_EVT_STATIONARY,
                              LOC_EVT_FIX | LOC_EVT_USABLE_CHANGE};
        const u16 h = loc_trigger_open(on_event, LOC_EVT_REFERENCE | events[i % 6], 0);
        loc_trigger_set_distance(h, 50);
        loc_trigger_set_speed_change(h, 2);
        loc_trigger_set_altitude_change(h, 1);
        loc_trigger_set_heading_change(h, 5);
        loc_trigger_set_stationary_time(h, 10);
    }
}

void BM_SentencesThroughTheReceivePath(benchmark::State &state) {
    up();
    loc_trigger_reset_for_tests();
    gps_fix_start(0, 0, 0, 0);
    if (state.range(0) != 0) {
        open_ten();
    }
    g_rx = one_minute();
    for (auto _ : state) {
        g_at = 0;
        while (g_at < g_rx.size()) {
            gps_stream_receive(&g_port);
        }
        kernel_run_until_blocked();
    }
    state.counters["sentences/s"] =
        benchmark::Counter(120.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SentencesThroughTheReceivePath)->Arg(0)->Arg(10)->ArgName("triggers");

void BM_TriggerEvaluationWithTenTriggers(benchmark::State &state) {
    up();
    loc_trigger_reset_for_tests();
    gps_fix_start(0, 0, 0, 0);
    open_ten();
    g_rx = one_minute().substr(0, 400);
    g_at = 0;
    while (g_at < g_rx.size()) {
        gps_stream_receive(&g_port);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(loc_trigger_evaluate_all());
    }
    state.counters["evaluations/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TriggerEvaluationWithTenTriggers);

}  // namespace

BENCHMARK_MAIN();
