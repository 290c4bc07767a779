// tests/runtime/crash_test.cpp: the fatal path and its crash record. Under the supervisor: a
// fatal error and a trap leave their record in the kept RAM and restart; five failures in a row
// set both boot flags; 60 s of running after any start clears the failure count. In one process:
// the back-trace walk, the record's JSON line (checked with jq), snprintf_append and the report
// queries.
#include "runtime/crash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "board/rtc.h"
#include "runtime/bootargs.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/timer.h"
#include "sim/supervisor.h"
#include "tests/support/boot_ladder.h"

void PrintTo(BootEnd e, std::ostream *os) { *os << boot_end_name(e); }

namespace {

constexpr u32 HOOK_CODE = 0x1234;
constexpr u32 HOOK_AUX = 5;
constexpr uintptr_t FUNCTION_SPAN = 512;  // a bound on the size of the small hooks below

const CrashBlock &kept_block(sim::Board &board) {
    return *reinterpret_cast<const CrashBlock *>(board.kept_ram().data() +
                                                 (CRASH_BLOCK_ADDR - BOARD_RAM_BASE));
}

u32 be32_count(sim::Board &board) {
    return be32_get(board.kept_ram().data() + BOOTARGS_COUNT);
}

bool inside(uintptr_t a, const void *fn) {
    const auto lo = reinterpret_cast<uintptr_t>(fn);
    return a >= lo && a < lo + FUNCTION_SPAN;
}

// ---- scenarios (in the booted child) -----------------------------------------------------------

[[gnu::noinline]] int fatal_hook() {
    fatal(HOOK_CODE, HOOK_AUX, reinterpret_cast<const void *>(&fatal_hook));
}

volatile uintptr_t g_bad_address = 0x10;
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) int trap_hook() {
    *reinterpret_cast<volatile u32 *>(g_bad_address) = 1;
    return 0;
}

// What this start found: the record pending, the failure count, the boot flags.
int report() {
    return (errdump_report_pending() ? 1 : 0) | (sys_boot_flag_a() ? 1 : 0) << 1 |
           (sys_boot_flag_b_taken() ? 1 : 0) << 2 |
           static_cast<int>(crash_block()->dump.failure_count) << 8;
}

// The failure count 59 s and 61 s into this start (the stable-running timer starts with it).
int count_over_a_minute() {
    task_sleep_ms(59'000);
    const u32 before = crash_block()->dump.failure_count;
    task_sleep_ms(2'000);
    const u32 after = crash_block()->dump.failure_count;
    return static_cast<int>(before << 8 | after);
}

// ---- under the supervisor ----------------------------------------------------------------------

TEST(CrashBoard, FatalLeavesItsRecordAndTheNextStartReportsIt) {
    sim::Board board;
    const sim::Boot crash = board.boot(fatal_hook);
    ASSERT_EQ(crash.ended, sim::Ended::FATAL);
    EXPECT_EQ(crash.code, HOOK_CODE);

    const CrashDump &d = kept_block(board).dump;
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.failure_count, 1u);
    EXPECT_EQ(d.type, CRASH_TYPE_FATAL);
    EXPECT_EQ(d.code, HOOK_CODE);
    EXPECT_EQ(d.aux, HOOK_AUX);
    EXPECT_EQ(d.pc, reinterpret_cast<uintptr_t>(&fatal_hook));
    EXPECT_NE(d.thread, 0u);
    EXPECT_GT(d.time_us, 0u);
    // fatal's own window: its saved frame pointer and its return address into the hook.
    EXPECT_EQ(d.regs.o[7], d.regs.l[1]);
    EXPECT_EQ(d.regs.o[6], d.regs.l[0]);
    EXPECT_TRUE(inside(d.regs.o[7], reinterpret_cast<const void *>(&fatal_hook)));
    ASSERT_GE(d.trace_count, 2u);  // the hook, then the scenario thread that called it
    EXPECT_EQ(d.trace[0], d.regs.o[7]);
    EXPECT_EQ(kept_block(board).boot_flag_a, 0);
    EXPECT_EQ(be32_count(board), 0u);

    const sim::Boot next = board.boot(report);
    ASSERT_EQ(next.ended, sim::Ended::RETURNED);
    EXPECT_EQ(next.code, 1u | 1u << 8);  // pending, count 1, no flags
    EXPECT_EQ(d.valid, 0);               // saved once
    EXPECT_EQ(d.failed, 1);

    const sim::Boot again = board.boot(report);  // nothing new: nothing pending
    EXPECT_EQ(again.code, 1u << 8);
}

// The clock's range: its synchronisation, the time base (u64 microseconds) and then the
// seconds it stands for, copied after the tasks' current-work words.
constexpr s64 SET_SECONDS = 1'767'225'600;  // 2026-01-01 00:00:00
[[gnu::noinline]] int set_the_clock_then_fatal() {
    task_sleep_ms(3'000);
    struct tm tm {};
    tm.tm_year = 126;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    if (rtc_set_time(&tm) != SET_SECONDS) {
        return 1;
    }
    task_sleep_ms(1'000);
    fatal(HOOK_CODE, HOOK_AUX, reinterpret_cast<const void *>(&set_the_clock_then_fatal));
}

TEST(CrashBoard, TheDumpWordsHoldTheClocksSynchronisation) {
    u32 ranges = 0;
    const CrashDumpRange *const *table = crash_dump_table(&ranges);
    u32 at = 0;
    u32 r = 0;
    while (r < ranges && table[r] != &kRtcDumpState) {
        at += table[r++]->words;
    }
    ASSERT_LT(r, ranges) << "the clock's range is in the table";
    ASSERT_EQ(kRtcDumpState.words, 4u);
    ASSERT_LE(at + 4, CRASH_DUMP_WORDS);

    sim::Board board;
    const sim::Boot crash = board.boot(set_the_clock_then_fatal);
    ASSERT_EQ(crash.ended, sim::Ended::FATAL) << "code " << crash.code;
    const CrashDump &d = kept_block(board).dump;
    const u64 base_us = u64{d.dump[at]} | u64{d.dump[at + 1]} << 32;
    const s64 seconds = static_cast<s64>(u64{d.dump[at + 2]} | u64{d.dump[at + 3]} << 32);
    EXPECT_EQ(seconds, SET_SECONDS);
    EXPECT_GE(base_us, 3'000'000u);  // taken when the clock was set, within this run
    EXPECT_LE(base_us, d.time_us + 1'000'000);
}

TEST(CrashBoard, FiveFailuresInARowSetBothFlagsAndAMinuteOfRunningClearsTheCount) {
    sim::Board board;
    for (u32 i = 1; i <= 5; ++i) {
        SCOPED_TRACE(testing::Message() << "fatal " << i);
        ASSERT_EQ(board.boot(fatal_hook).ended, sim::Ended::FATAL);
        EXPECT_EQ(kept_block(board).dump.failure_count, i);
        const u8 flags = i > CRASH_FAILURES_SAFE ? 1 : 0;
        EXPECT_EQ(kept_block(board).boot_flag_a, flags);
        EXPECT_EQ(kept_block(board).boot_flag_b, flags);
    }
    const sim::Boot safe = board.boot(report);
    EXPECT_EQ(safe.code, 1u | 1u << 1 | 1u << 2 | 5u << 8);
    EXPECT_EQ(kept_block(board).boot_flag_b, 0);  // taken by that start
    EXPECT_EQ(kept_block(board).boot_flag_a, 1);  // until the power-down path clears it

    // The start that reports a record halts and restarts 4 s later, before its minute is up:
    // the count stays. The start after it runs a minute and clears it.
    ASSERT_EQ(board.boot(fatal_hook).ended, sim::Ended::FATAL);
    EXPECT_EQ(kept_block(board).dump.failure_count, 6u);
    ASSERT_EQ(board.boot(count_over_a_minute).ended, sim::Ended::LOADER);
    EXPECT_EQ(kept_block(board).dump.failure_count, 6u);
    const sim::Boot stable = board.boot(count_over_a_minute);
    ASSERT_EQ(stable.ended, sim::Ended::RETURNED);
    EXPECT_EQ(stable.code, 6u << 8 | 0u);

    ASSERT_EQ(board.boot(fatal_hook).ended, sim::Ended::FATAL);
    EXPECT_EQ(kept_block(board).dump.failure_count, 1u);
}

TEST(CrashBoard, TrapLeavesARecordOfTypeOneWithTheTrappedProgramCounter) {
    sim::Board board;
    const sim::Boot crash = board.boot(trap_hook);
    ASSERT_EQ(crash.ended, sim::Ended::FATAL);
    EXPECT_EQ(crash.code, KTRAP_DATA_ACCESS);

    const CrashDump &d = kept_block(board).dump;
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.failure_count, 1u);
    EXPECT_EQ(d.type, CRASH_TYPE_TRAP);
    EXPECT_EQ(d.code, KTRAP_DATA_ACCESS);
    EXPECT_TRUE(inside(d.pc, reinterpret_cast<const void *>(&trap_hook)));
    EXPECT_EQ(d.aux >> 8 & 0xFu, 0u);  // the status register's interrupt level: open at the trap
    EXPECT_NE(d.regs.g[4], 0u);  // rsp and rbp saved at the trap
    EXPECT_NE(d.regs.g[5], 0u);
    EXPECT_GE(d.trace_count, 1u);  // from the trapped frame to the scenario thread

    const sim::Boot next = board.boot(report);
    EXPECT_EQ(next.code, 1u | 1u << 8);
}

TEST(CrashBoard, ColdStartClearsTheRecordAndTheFlags) {
    sim::Board board;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(board.boot(fatal_hook).ended, sim::Ended::FATAL);
    }
    board.power_cycle();
    EXPECT_EQ(board.boot(report).code, 0u);
}

// ---- in one process ----------------------------------------------------------------------------

class CrashTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        boot_ladder_up(BootRung::TASKS);
        std::memset(crash_block(), 0, CRASH_BLOCK_BYTES);
    }
    void TearDown() override { kernel_shutdown(); }
};

// Three frames deep, each with its frame pointer: the walk finds their return addresses.
[[gnu::noinline]] u32 walk_here(uintptr_t *out, u32 max) {
    const u32 n = backtrace_collect(__builtin_frame_address(0), out, max);
    asm volatile("" ::: "memory");
    return n;
}
[[gnu::noinline]] u32 walk_middle(uintptr_t *out, u32 max) {
    const u32 n = walk_here(out, max);
    asm volatile("" ::: "memory");
    return n;
}
[[gnu::noinline]] u32 walk_outer(uintptr_t *out, u32 max) {
    const u32 n = walk_middle(out, max);
    asm volatile("" ::: "memory");
    return n;
}

// The walk runs in a kernel thread: its stack is RAM, the host's own stacks are not.
uintptr_t g_trace[CRASH_TRACE_MAX];
u32 g_traced;
u32 g_traced_two;
void walker(uintptr_t) {
    g_traced = walk_outer(g_trace, CRASH_TRACE_MAX);
    uintptr_t two[2] = {};
    g_traced_two = walk_outer(two, 2);
}

TEST_F(CrashTest, BackTraceFollowsTheFramePointerChain) {
    static u8 stack[KSTACK_BYTES(4096)];
    KThread thread;
    kthread_create(&thread, 10, walker, 0, "walker", stack, sizeof stack);
    kthread_resume(&thread);
    kernel_run_until_blocked();
    ASSERT_GE(g_traced, 3u);
    EXPECT_TRUE(inside(g_trace[0], reinterpret_cast<const void *>(&walk_middle)));
    EXPECT_TRUE(inside(g_trace[1], reinterpret_cast<const void *>(&walk_outer)));
    EXPECT_TRUE(inside(g_trace[2], reinterpret_cast<const void *>(&walker)));
    EXPECT_EQ(g_traced_two, 2u);  // at most max
}

TEST_F(CrashTest, BackTraceStopsAtAFrameOutsideRamALoopOrForeignCode) {
    uintptr_t out[4] = {};
    EXPECT_EQ(backtrace_collect(nullptr, out, 4), 0u);
    int on_host_stack = 0;  // this test's stack is the host's, not a kernel thread's
    EXPECT_EQ(backtrace_collect(&on_host_stack, out, 4), 0u);

    // Frames in the kept RAM: one points at itself, one returns into no code.
    auto *frames = reinterpret_cast<uintptr_t *>(board_ram_ptr(BOARD_RAM_BASE + 0x8000));
    frames[0] = reinterpret_cast<uintptr_t>(&frames[0]);
    frames[1] = reinterpret_cast<uintptr_t>(&fatal_hook) + 1;
    EXPECT_EQ(backtrace_collect(frames, out, 4), 1u);
    frames[1] = 0x1000;
    EXPECT_EQ(backtrace_collect(frames, out, 4), 0u);
}

TEST_F(CrashTest, RamAddressesAreTheKeptRamTheProgramDataAndTheThreadStack) {
    static u32 in_bss;
    EXPECT_TRUE(sys_is_ram_address(reinterpret_cast<uintptr_t>(&in_bss)));
    EXPECT_TRUE(sys_is_ram_address(reinterpret_cast<uintptr_t>(crash_block())));
    EXPECT_FALSE(sys_is_ram_address(reinterpret_cast<uintptr_t>(&fatal_hook)));
    EXPECT_FALSE(sys_is_ram_address(0));
    EXPECT_FALSE(sys_is_ram_address(BOARD_RAM_BASE));  // a board address is no host address
}

TEST_F(CrashTest, FatalInOneProcessEndsTheBootWithItsRecord) {
    EXPECT_EXIT(
        {
            crash_block()->dump.failure_count = 4;
            fatal(7, 8, nullptr);
        },
        testing::ExitedWithCode(static_cast<int>(BootEnd::FATAL)), "fatal: code=0x7 aux=0x8 ");
}

// The JSON line of the record in the block, read back through jq: each filter's output.
std::string jq(const std::string &json, const char *filter) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("crash_json_" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << json;
    const std::string cmd = "jq -c '" + std::string(filter) + "' " + path.string();
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    const int rc = p != nullptr ? pclose(p) : -1;
    std::filesystem::remove(path);
    if (rc != 0) {
        return "jq failed: " + out;
    }
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

std::string record_json() {
    std::string text(CRASH_JSON_BYTES, '\0');
    const u32 n = errdump_format_json(text.data(), CRASH_JSON_BYTES);
    text.resize(n);
    return text;
}

TEST_F(CrashTest, JsonOfAFatalErrorHasSpAndNoGlobalRegisters) {
    CrashDump &d = crash_block()->dump;
    d.type = CRASH_TYPE_FATAL;
    d.pc = 0x401234;
    d.code = 0x1234;
    d.aux = 5;
    d.thread = 77;
    d.time_us = 0x1'0000'0001ull;
    for (u32 k = 0; k < 8; ++k) {
        d.regs.l[k] = k;
        d.regs.i[k] = 10 + k;
        d.regs.g[k] = 20 + k;
    }
    d.regs.o[6] = 0x7FFF'0000'0000ull;
    d.trace_count = 2;
    d.trace[0] = 100;
    d.trace[1] = 200;
    d.dump[0] = 42;
    const std::string json = record_json();
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json.back(), '\n');
    EXPECT_EQ(json.find('\n'), json.size() - 1);  // one line
    EXPECT_EQ(json.rfind("{\"platform\":\"", 0), 0u);
    EXPECT_NE(json.find("\",\"version\":"), std::string::npos);  // no blank after the first
    EXPECT_NE(json.find(", \"registers\":{ \"l\":[0, 1, 2"), std::string::npos);
    EXPECT_EQ(jq(json, ".type"), "\"error\"");
    EXPECT_EQ(jq(json, "[.pc, .info1, .info2, .thread, .time]"),
              "[4198964,4660,5,77,4294967297]");
    EXPECT_EQ(jq(json, ".registers | keys_unsorted"), "[\"l\",\"i\",\"sp\"]");
    EXPECT_EQ(jq(json, ".registers.i"), "[10,11,12,13,14,15,16,17]");
    EXPECT_EQ(jq(json, ".registers.sp"), "140733193388032");
    EXPECT_EQ(jq(json, ".backTrace"), "[100,200]");
    EXPECT_EQ(jq(json, ".dump_ranges[0].data"), "[42]");
    u32 ranges = 0;
    crash_dump_table(&ranges);
    EXPECT_EQ(jq(json, ".dump_ranges | length"), std::to_string(ranges));
    EXPECT_EQ(jq(json, "has(\"trapType\") or has(\"psr\")"), "false");
    EXPECT_EQ(jq(json, ".version | type"), "\"string\"");
}

TEST_F(CrashTest, JsonOfATrapHasAllFourArraysAndAnEmptyTraceIsAnEmptyArray) {
    CrashDump &d = crash_block()->dump;
    d.type = CRASH_TYPE_TRAP;
    d.code = KTRAP_DATA_ACCESS;
    d.aux = 0xF80;
    for (u32 k = 0; k < 8; ++k) {
        d.regs.o[k] = 30 + k;
    }
    d.trace_count = 0;
    const std::string json = record_json();
    EXPECT_EQ(jq(json, ".type"), "\"trap\"");
    EXPECT_EQ(jq(json, "[.trapType, .psr]"), "[9,3968]");
    EXPECT_EQ(jq(json, ".registers | keys_unsorted"), "[\"l\",\"i\",\"g\",\"o\"]");
    EXPECT_EQ(jq(json, ".registers.o"), "[30,31,32,33,34,35,36,37]");
    EXPECT_EQ(jq(json, ".backTrace"), "[]");
    EXPECT_EQ(jq(json, "has(\"info1\") or has(\"sp\")"), "false");
}

TEST_F(CrashTest, JsonIsCutAtTheBufferAndStaysTerminated) {
    char small[40];
    std::memset(small, 'x', sizeof small);
    const u32 n = errdump_format_json(small, sizeof small);
    EXPECT_EQ(n, sizeof small - 1);
    EXPECT_EQ(small[sizeof small - 1], '\0');
}

TEST_F(CrashTest, SnprintfAppendClampsToTheBuffer) {
    char buf[8] = {};
    u32 pos = snprintf_append(buf, sizeof buf, 0, "%s", "abc");
    EXPECT_EQ(pos, 3u);
    pos = snprintf_append(buf, sizeof buf, pos, "%d", 12345);
    EXPECT_EQ(pos, 7u);
    EXPECT_STREQ(buf, "abc1234");
    EXPECT_EQ(snprintf_append(buf, sizeof buf, pos, "more"), 7u);
    EXPECT_EQ(snprintf_append(buf, sizeof buf, 20, "x"), 7u);  // a position past the end
    EXPECT_STREQ(buf, "abc1234");
}

TEST_F(CrashTest, ReadWithoutAFileGivesTheNoticeOnlyAtOffsetZero) {
    char buf[64];
    const u32 n = errdump_read(buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "\"No error dump found\"");
    EXPECT_EQ(n, std::strlen(buf));
    char tiny[6];
    EXPECT_EQ(errdump_read(tiny, 0, sizeof tiny), 5u);
    EXPECT_STREQ(tiny, "\"No e");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(errdump_read(buf, 10, sizeof buf), 0u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_FALSE(errdump_present());
}

TEST_F(CrashTest, FailedRestartTellsAFlagFromBeforeFromOneSetByThisStartsSave) {
    crash_block()->dump.failed = 1;  // a record saved by an earlier start
    errdump_boot_check();
    EXPECT_TRUE(errdump_failed_restart());
    EXPECT_FALSE(errdump_report_pending());
    EXPECT_EQ(crash_block()->dump.failed, 0);
}

TEST_F(CrashTest, FailedRestartIsNotThisStartsOwnSave) {
    crash_block()->dump.valid = 1;
    crash_block()->dump.failure_count = 1;
    errdump_boot_check();
    EXPECT_TRUE(errdump_report_pending());
    EXPECT_EQ(crash_block()->dump.valid, 0);
    EXPECT_FALSE(errdump_failed_restart());
}

TEST_F(CrashTest, FailureFlagSetDuringTheRunIsAFailedRestart) {
    errdump_boot_check();
    EXPECT_FALSE(errdump_failed_restart());
    errdump_set_failed();  // the firmware-mismatch screen
    EXPECT_TRUE(errdump_failed_restart());
}

}  // namespace
