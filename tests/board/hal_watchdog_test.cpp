// tests/board/hal_watchdog_test.cpp: the HAL task on the whole firmware under the supervisor: a
// healthy radio keeps the hardware watchdog fed for an hour of radio time; a HAL task stuck in
// one message is caught by the WDOG task's supervision (fatal with task index 9 and the stuck
// work, 30 s after its ping) while the WDOG task itself keeps the hardware watchdog fed; the
// volume override lives through a restart and a power cycle clears it.
#include <gtest/gtest.h>

#include <cstring>

#include "board/hal.h"
#include "platform/byteorder.h"
#include "platform/hw/board.h"
#include "platform/kernel/kernel.h"
#include "runtime/bootargs.h"
#include "storage/loader.h"
#include "runtime/crash.h"
#include "hooks/fatal.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

using sim::Board;
using sim::Ended;

constexpr u32 HOUR_S = 3600;
// Where the scenario leaves the time HAL got stuck: kept RAM that nothing else uses.
constexpr u32 BLOCK_TIME_ADDR = BOARD_RAM_BASE + 0x80000;

int one_hour() {
    for (u32 s = 0; s < HOUR_S; ++s) {
        kthread_delay(KCLOCK_TICKS_PER_S);
    }
    return 1;
}

KSem g_never;
void hal_stuck(void *) {
    ksem_init(&g_never, 0);
    ksem_wait(&g_never);
}

// After the start-up's work on a new flash (its format keeps the storage tasks busy for some 35 s
// of radio time, and the tasks that wait on them answer their pings late meanwhile).
constexpr u64 SETTLED_MS = 60'000;

int block_hal() {
    while (sys_time_ms() < SETTLED_MS) {
        task_sleep_ms(100);
    }
    be64_put(static_cast<u8 *>(board_ram_ptr(BLOCK_TIME_ADDR)), sys_time_ms());
    msg_post_call(TASK_HAL, hal_stuck);
    for (;;) {
        task_sleep_ms(1000);
    }
}

int set_override_and_restart() {
    task_sleep_ms(500);
    hal_volume_override(200, 10);
    task_sleep_ms(100);
    if (hal_volume_level() != 200) {
        return -1;
    }
    sys_restart();
}

int read_override() {
    task_sleep_ms(500);
    const HalVolumeOverride r = hal_volume_override_record();
    return r.active << 8 | r.last;
}

const CrashDump &crash_dump_of(Board &board) {
    return reinterpret_cast<const CrashBlock *>(board.kept_ram().data() +
                                                (CRASH_BLOCK_ADDR - BOARD_RAM_BASE))
        ->dump;
}

// Host time: about 20 s of wall time for the hour (WDOG's 7,200 rounds, HAL's 32,700 ticks, and
// every other task's periodic work); the wall limit leaves room for a slow machine.
TEST(HalWatchdog, AHealthyRadioKeepsTheWatchdogFedForAnHour) {
    sim::BoardOptions options;
    options.wall_limit_ms = 300'000;
    Board board(options);
    const sim::Boot b = board.boot(one_hour);
    EXPECT_EQ(b.ended, Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, 1u);
}

TEST(HalWatchdog, AStuckHalTaskEndsInTheSupervisionsFatalNotInTheWatchdog) {
    Board board;
    const sim::Boot b = board.boot(block_hal);
    ASSERT_EQ(b.ended, Ended::FATAL) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, TASK_HAL);
    const CrashDump &d = crash_dump_of(board);
    EXPECT_EQ(d.code, TASK_HAL);
    EXPECT_EQ(d.aux, sys_addr32(reinterpret_cast<const void *>(&hal_stuck))) << "its work";
    // Pinged within one turn of the nine supervised tasks (4.5 s), fatal 60 rounds later.
    const u64 stuck_ms = be64_get(board.kept_ram().data() + (BLOCK_TIME_ADDR - BOARD_RAM_BASE));
    const u64 fatal_ms = d.time_us / 1000;
    EXPECT_GE(fatal_ms, stuck_ms + 30'000);
    EXPECT_LE(fatal_ms, stuck_ms + 30'000 + 5'000);
}

TEST(HalWatchdog, TheVolumeOverrideLivesThroughARestartNotAPowerCycle) {
    Board board;
    ASSERT_EQ(board.boot(set_override_and_restart).ended, Ended::LOADER);
    const sim::Boot kept = board.boot(read_override);
    ASSERT_EQ(kept.ended, Ended::RETURNED);
    EXPECT_EQ(kept.code, 0x100u | 200u) << "active, level 200";
    board.power_cycle();
    const sim::Boot cleared = board.boot(read_override);
    ASSERT_EQ(cleared.ended, Ended::RETURNED);
    // Not active, and the last output is the start's own volume, not the override's.
    EXPECT_EQ(cleared.code >> 8, 0u);
    EXPECT_NE(cleared.code & 0xFFu, 200u);
}

}  // namespace
