// tests/radio_hw/rf_mon_boot_test.cpp: signal-level monitors in the booted radio. The monitors
// live in IO_HI, so the scenario creates them there and feeds their samples as IO_HI's level
// reports would (one sample every 50 ms, on a source no measurement report uses), then reads
// what each callback was told.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "radio_hw/rf_level.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr u32 kSource = 7;  // no measurement report feeds this source

struct Told {
    s16 average;
    u8 state;
    u8 reason;
    bool operator==(const Told &) const = default;
};
std::vector<Told> g_told[3];

void told0(s16 a, u8 s, u8 r) { g_told[0].push_back({a, s, r}); }
void told1(s16 a, u8 s, u8 r) { g_told[1].push_back({a, s, r}); }
void told2(s16 a, u8 s, u8 r) { g_told[2].push_back({a, s, r}); }

// Feeds samples to IO_HI one every 50 ms, as the level reports arrive.
void feed(const std::vector<s16> &samples) {
    for (const s16 sample : samples) {
        void *payload = msg_alloc_call(
            TASK_IO_HI,
            [](void *p) {
                s16 s;
                std::memcpy(&s, p, sizeof s);
                rf_mon_sample(kSource, s);
            },
            sizeof sample);
        std::memcpy(payload, &sample, sizeof sample);
        msg_post(TASK_IO_HI);
        task_sleep_ms(RF_MON_SAMPLE_MS);
    }
}

// Bit n set: check n failed.
int monitors(void) {
    task_sleep_ms(2000);
    const u32 before = rf_mon_count();
    // Window 100 ms (2 samples), between -105.0 and -100.0 dBm, repeat every 200 ms (4 samples),
    // time-out 1 s. A second creation with the same callback is ignored.
    rf_mon_add(-1000, -1050, kSource, 100, 200, 1000, told0);
    rf_mon_add(-900, -950, kSource, 500, 0, 0, told0);
    rf_mon_add(-1000, -1050, kSource, 10, 0, 0, told1);     // window of one sample
    rf_mon_add(-1000, -1050, kSource, 30'000, 0, 0, told2); // clamped to 500 samples
    task_sleep_ms(100);
    int failed = rf_mon_count() == before + 3 ? 0 : 1;

    feed({-1100});
    failed |= g_told[0].empty() ? 0 : 2;  // the window is not full yet
    failed |= g_told[1] == std::vector<Told>{{-1100, 0, 0}} ? 0 : 4;
    feed({-1100});
    failed |= g_told[0] == std::vector<Told>{{-1100, 0, 0}} ? 0 : 8;
    // Rising: the average -100.0 is not above the high threshold; -90.0 is. Then the repeat
    // tells the state every fourth sample.
    feed({-900, -900, -900, -900, -900});
    const std::vector<Told> rising = {{-1100, 0, 0}, {-900, 1, 2}, {-900, 1, 1}};
    failed |= g_told[0] == rising ? 0 : 16;
    // Inside the hysteresis nothing crosses (-97.0, -104.0); below -105.0 it falls, on the
    // sample that also ends the repeat's count.
    feed({-1040, -1040});
    failed |= g_told[0] == rising ? 0 : 32;
    feed({-1100});
    std::vector<Told> falling = rising;
    falling.push_back({-1070, 0, 2});
    falling.push_back({-1070, 0, 1});
    failed |= g_told[0] == falling ? 0 : 64;
    // No samples for a second: the time-out says so and the window starts again.
    const size_t seen = g_told[0].size();
    task_sleep_ms(1100);
    failed |= g_told[0].size() == seen + 1 && g_told[0].back() == Told{RF_MON_TIMEOUT_AVERAGE, 0, 3}
                  ? 0
                  : 128;
    // The 500-sample window has not reported after 13 samples.
    failed |= g_told[2].empty() ? 0 : 256;
    failed |= evlog_test_seen(RF_MON_EVLOG_NO_SLOT) ? 512 : 0;
    return failed;
}

TEST(RfMonBoot, MonitorsAverageTheirWindowAndReportCrossingsRepeatsAndTimeOuts) {
    sim::Board board;
    const sim::Boot boot = board.boot(monitors);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(boot.code, 0u);
}

}  // namespace
