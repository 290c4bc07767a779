// tests/features/tprof_boot_test.cpp: the alert timer in the booted radio, in virtual time. The
// configuration switches side B on with a 60 s period and 10 s intervals and an emergency request
// as its alert: with no activity the side enters its interval after 60 s and alerts 10 s later,
// and the emergency request starts an emergency.
#include <sys/mman.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "features/feat_emerg.h"
#include "features/feat_tprof_feature.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/evlog_seen.h"

namespace {

struct Shared {
    u32 seen_ms;      // when the scenario first saw the period running (it began before)
    u32 interval_at;  // when the interval began
    u32 alert_at;     // when the alert came
    u32 emergency;    // the emergency started after the alert
    u32 enabled;      // the feature on once loaded
    u32 no_record;    // the configuration lacked the record
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

constexpr u32 LIMIT_TICKS = 120000 / KCLOCK_TICK_MS;

// Waits until side B is in state; the virtual time then, or 0 when it never came.
u64 wait_for_b(u32 state) {
    for (u32 i = 0; i < LIMIT_TICKS; ++i) {
        if (feat_tprof_state(TPROF_B) == state) {
            return sys_time_ms();
        }
        kthread_delay(1);
    }
    return 0;
}

int scenario() {
    // The radio services' start message follows the personality's first capability report; the
    // alert timer loads with it.
    const u64 period = wait_for_b(1);
    shared()->enabled = feat_tprof_enabled();
    shared()->no_record = evlog_test_seen(TPROF_EVLOG_NO_RECORD) ? 1 : 0;
    if (period == 0) {
        return 1;
    }
    const u64 interval = wait_for_b(2);
    const u64 alert = wait_for_b(3);
    if (interval == 0 || alert == 0) {
        return 2;
    }
    shared()->seen_ms = static_cast<u32>(period);
    shared()->interval_at = static_cast<u32>(interval);
    shared()->alert_at = static_cast<u32>(alert);
    for (u32 i = 0; i < 2000 / KCLOCK_TICK_MS; ++i) {
        if (feat_emerg_is_active() != 0 || feat_emerg_is_starting() != 0) {
            shared()->emergency = 1;
            break;
        }
        kthread_delay(1);
    }
    return 0;
}

TEST(TprofBoot, ASixtySecondPeriodWithTenSecondIntervalsRaisesTheEmergencyAfterSeventySeconds) {
    std::string text = codeplug::default_text();
    const std::string off = "  instance 0                    # kind 0: off\n    5 = 3600\n";
    const size_t at = text.find(off);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, off.size(),
                 "  instance 0                    # kind 0: side B, emergency request 0\n"
                 "    0 = 1\n    2 = 2\n    5 = 60\n");
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));

    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(shared()->no_record, 0u);
    EXPECT_EQ(shared()->enabled, 1u);
    ASSERT_EQ(b.code, 0u) << "side B never reached its period, interval or alert";
    // The period began with the start message, between the boot and the moment the scenario saw
    // it running; the interval 60 s after that, the alert 10 s after the interval (each within
    // two clock ticks).
    EXPECT_GE(shared()->interval_at + 2 * KCLOCK_TICK_MS, 60000u);
    EXPECT_LE(shared()->interval_at, shared()->seen_ms + 60000u + 2 * KCLOCK_TICK_MS);
    EXPECT_NEAR(shared()->alert_at - shared()->interval_at, 10000.0, 2.0 * KCLOCK_TICK_MS);
    EXPECT_EQ(shared()->emergency, 1u);
}

}  // namespace
