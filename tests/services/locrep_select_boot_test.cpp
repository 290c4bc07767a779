// tests/services/locrep_select_boot_test.cpp: the booted radio with the default configuration, its
// home channel's network (1) naming location-report profile 3, which reports every 10 s: the
// channel apply loads the profile, the radio services' client registers, and a report goes every
// 10 s (within half a second) on the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "location/locrep_sched.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/config_record.h"

namespace {

constexpr u32 kReports = 4;

struct Shared {
    u64 at_ms[kReports];
    u32 seen;
    u8 profile_active;
    u32 interval_s;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// Profile key 3: a report every 10 s, also without a fix.
constexpr const char *kProfile = R"(
record 45                       # location-report profiles (0x12Dxx), one row a key
  fields 0-2 bits 8
  fields 3-16 bits 32
  field 17 bits 8
  fields 18-19 bits 32
  instance 0
    2 = 3
    5 = 1
    6 = 10

)";

int watch_reports() {
    // The channel apply of the start loads the profile.
    for (int i = 0; i < 600 && locrep_service_view().profile_active == 0; ++i) {
        task_sleep_ms(50);
    }
    shared()->profile_active = locrep_service_view().profile_active;
    shared()->interval_s = locrep_active_profile().interval_s;
    u32 last = locrep_service_view().reports;
    const u64 until = sys_time_ms() + 45000;
    while (shared()->seen < kReports && sys_time_ms() < until) {
        const u32 now = locrep_service_view().reports;
        if (now != last) {
            shared()->at_ms[shared()->seen++] = sys_time_ms();
            last = now;
        }
        task_sleep_ms(50);
    }
    return 0;
}

TEST(LocrepSelectBoot, AProfileOfTenSecondsReportsEveryTenSeconds) {
    std::string text = config_without_record(codeplug::default_text(), 1, 45);
    const size_t at = text.find("\ndatabase 2");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 1, kProfile);
    // The home channel's network (1) names profile key 3.
    const std::string before = "    75 = 1                      # short messages\n";
    const size_t net1 = text.find(before);
    ASSERT_NE(net1, std::string::npos);
    text.insert(net1 + before.size(), "    83 = 3\n    84 = 1\n");
    *shared() = Shared{};
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    ASSERT_EQ(board.boot(watch_reports).ended, sim::Ended::RETURNED);
    EXPECT_EQ(shared()->profile_active, 1);
    EXPECT_EQ(shared()->interval_s, 10u);
    ASSERT_EQ(shared()->seen, kReports);
    for (u32 i = 1; i < kReports; ++i) {
        EXPECT_NEAR(static_cast<double>(shared()->at_ms[i] - shared()->at_ms[i - 1]), 10000.0, 500.0)
            << i;
    }
}

}  // namespace
