// tests/storage/flash_fault_test.cpp: the parallel flash failing under the block manager and the
// event log: a word program that fails, an erase that fails. A failed operation stops the radio
// (the fatal path); the next start reports the crash record, must mount without a fatal error and
// find the committed contents old or new, never a mixture, and the event log's committed records.
// A busy bit that never drops is waited for without a limit (see below).
#include <gtest/gtest.h>

#include <string>

#include "hooks/evlog.h"
#include "storage/evlog.h"
#include "platform/hw/cfi_flash_model.h"
#include "tests/storage/lbm_fixture.h"
#include "tests/storage/powercut_loop.h"

namespace {

using namespace lbmtest;
using sim::Ended;

constexpr u32 PATTERN_BYTES = 8;

// Blocks 0 and 1 of the test volume, one nibble each (generation + 1).
int contents() {
    wait_mounted();
    const std::vector<int> g = generations(TEST_VOLUME, 3);
    return (g[0] + 1) | (g[1] + 1) << 4;
}
constexpr u32 OLD = 2 | 2 << 4;
constexpr u32 NEW = 3 | 3 << 4;

int write_old() {
    settle();
    TxnSpec t;
    t.writes = {{0, 1}, {1, 1}};
    const int r = run_txn(t);
    settle();
    return r;
}
int commit_new() {
    settle();
    shared()->steps_at_start = flash_steps();
    TxnSpec t;
    t.writes = {{0, 2}, {1, 2}};
    const int r = run_txn(t);
    shared()->steps_at_end = flash_steps();
    return r;
}

struct Fault {
    const char *name;
    CfiFault fault;
    Ended ends;
};
void PrintTo(const Fault &f, std::ostream *os) { *os << f.name; }

class FlashFaultInACommit : public testing::TestWithParam<Fault> {};

// The fault at each step of a commit in turn: the boot stops (a step of the other kind passes),
// and the next start finds the old or the new contents.
TEST_P(FlashFaultInACommit, TheNextStartFindsTheOldOrTheNewContents) {
    const Fault &f = GetParam();
    g_pattern_bytes = PATTERN_BYTES;
    sim::Board board;
    ASSERT_EQ(board.boot(write_old).code, 0u);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(commit_new);
    ASSERT_EQ(calibration.ended, Ended::RETURNED);
    const u32 from = shared()->steps_at_start + 1;
    const u32 to = shared()->steps_at_end;
    u32 failed = 0;
    for (u32 step = from; step <= to; step = powercut::next_step(step, to)) {
        SCOPED_TRACE(testing::Message() << f.name << " at flash step " << step);
        restore();
        cfi_flash_model_fail_at_step(step, f.fault);
        const sim::Boot during = board.boot(commit_new);
        cfi_flash_model_fail_at_step(0, f.fault);
        ASSERT_TRUE(during.ended == f.ends || during.ended == Ended::RETURNED)
            << boot_end_name(during.ended);
        failed += during.ended == f.ends ? 1 : 0;
        if (f.fault == CfiFault::STUCK_BUSY) {
            board.power_cycle();
        }
        const sim::Boot next = board.boot(contents);
        ASSERT_EQ(next.ended, Ended::RETURNED) << boot_end_name(next.ended);
        ASSERT_TRUE(next.code == OLD || next.code == NEW) << "contents " << next.code;
        if (during.ended == Ended::RETURNED) {
            ASSERT_EQ(next.code, NEW);
        }
    }
    EXPECT_GT(failed, 0u);
}

// A busy bit that never drops is not in the table: the driver waits on it with no limit, the
// watchdog is kept fed meanwhile, and the boot goes on once the model's hour has passed.
const Fault kFaults[] = {
    {"program_fails", CfiFault::PROGRAM_FAILS, Ended::FATAL},
};
INSTANTIATE_TEST_SUITE_P(Storage, FlashFaultInACommit, testing::ValuesIn(kFaults),
                         [](const auto &p) { return std::string(p.param.name); });

// A fresh flash. The event log's start erases its region first, with the synchronous erase; the
// block manager's first erase comes after its mount, through the DATABASE task's flash queue. A
// failed erase stops the boot either way. The next start reports the crash record (it stops
// before the user interface, so no background erase runs there) and erases again as the block
// manager allocates; the start after it is a full one.
int steps_after_mount() {
    wait_mounted();
    shared()->steps_at_start = flash_steps();
    settle();
    return 0;
}
int settled() {
    settle();
    return 0;
}
int settle_and_write() {
    settle();
    TxnSpec t;
    t.writes = {{0, 2}, {1, 2}};
    return run_txn(t) == 0 ? contents() : -1;
}
int settled_contents() {
    settle();
    return contents();
}

TEST(FlashFault, AFailedEraseStopsTheBootAndTheNextStartErasesAgain) {
    g_pattern_bytes = PATTERN_BYTES;
    sim::Board board;
    const auto fresh = powercut::keep_image(board);
    fresh();
    ASSERT_EQ(board.boot(steps_after_mount).ended, Ended::RETURNED);
    const u32 mounted = shared()->steps_at_start;
    // The first erase of all (the event log's), then the first one after the mount.
    for (const u32 first : {1u, mounted + 1}) {
        SCOPED_TRACE(testing::Message() << "first erase from flash step " << first);
        bool failed = false;
        for (u32 step = first; !failed && step < first + 64; ++step) {
            fresh();
            cfi_flash_model_fail_at_step(step, CfiFault::ERASE_FAILS);
            const sim::Boot during = board.boot(settled);
            cfi_flash_model_fail_at_step(0, CfiFault::ERASE_FAILS);
            if (during.ended == Ended::RETURNED) {
                continue;  // a program step
            }
            ASSERT_EQ(during.ended, Ended::FATAL) << boot_end_name(during.ended);
            failed = true;
            // The start that reports the crash may restart once more out of its halt (4 s
            // later) before the scenario has settled; the start after it runs as usual.
            sim::Boot next = board.boot(settle_and_write);
            if (next.ended == Ended::LOADER) {
                next = board.boot(settle_and_write);
            }
            ASSERT_EQ(next.ended, Ended::RETURNED) << boot_end_name(next.ended);
            EXPECT_EQ(next.code, NEW);
            const sim::Boot after = board.boot(settled_contents);
            ASSERT_EQ(after.ended, Ended::RETURNED) << boot_end_name(after.ended);
            EXPECT_EQ(after.code, NEW);
        }
        EXPECT_TRUE(failed);
    }
}

// The event log: a record whose program fails stops the boot; the records committed before it
// are found at the next start, and the log goes on.
constexpr s32 COMMITTED_LINE = 300;
constexpr s32 FAILED_LINE = 400;
int three_records() {
    settle();
    for (s32 k = 0; k < 3; ++k) {
        evlog_record(COMMITTED_LINE + k, nullptr, 0, 0);
    }
    settle();
    return 0;
}
int one_more_record() {
    settle();
    shared()->steps_at_start = flash_steps();
    evlog_record(FAILED_LINE, nullptr, 0, 0);
    settle();
    shared()->steps_at_end = flash_steps();
    return 0;
}
std::string export_all() {
    std::string all(EVLOG_JSON_PAGE_MIN, '\0');
    std::string out;
    u32 cursor = 0;
    for (u32 page = 0; page < 1000; ++page) {
        const int done = evlog_format_json(all.data(), static_cast<u32>(all.size()), &cursor);
        out += all.c_str();
        if (done == 1) {
            break;
        }
    }
    return out;
}
// The number of committed records found, 0x10 more when the last one is there too, 0x100 more
// when a record made now is found after them.
constexpr s32 LATER_LINE = 500;
int records_found() {
    settle();
    evlog_record(LATER_LINE, nullptr, 0, 0);
    settle();
    const std::string json = export_all();
    int n = 0;
    for (s32 k = 0; k < 3; ++k) {
        n += json.find("\"line\":" + std::to_string(COMMITTED_LINE + k) + ",") != std::string::npos;
    }
    if (json.find("\"line\":" + std::to_string(FAILED_LINE) + ",") != std::string::npos) {
        n += 0x10;
    }
    if (json.find("\"line\":" + std::to_string(LATER_LINE) + ",") != std::string::npos) {
        n += 0x100;
    }
    return n;
}

// The next start reports the crash record, finds the committed records and records one more.
TEST(FlashFault, AnEventRecordWhoseProgramFailsStopsTheBootAndKeepsTheCommittedOnes) {
    sim::Board board;
    ASSERT_EQ(board.boot(three_records).code, 0u);
    const auto restore = powercut::keep_image(board);
    restore();
    ASSERT_EQ(board.boot(one_more_record).ended, Ended::RETURNED);
    const u32 from = shared()->steps_at_start + 1;
    const u32 to = shared()->steps_at_end;
    ASSERT_GT(to, from);
    u32 failed = 0;
    for (u32 step = from; step <= to; step = powercut::next_step(step, to)) {
        SCOPED_TRACE(testing::Message() << "program fails at flash step " << step);
        restore();
        cfi_flash_model_fail_at_step(step, CfiFault::PROGRAM_FAILS);
        const sim::Boot during = board.boot(one_more_record);
        cfi_flash_model_fail_at_step(0, CfiFault::PROGRAM_FAILS);
        ASSERT_TRUE(during.ended == Ended::FATAL || during.ended == Ended::RETURNED);
        failed += during.ended == Ended::FATAL ? 1 : 0;
        const sim::Boot next = board.boot(records_found);
        ASSERT_EQ(next.ended, Ended::RETURNED) << boot_end_name(next.ended);
        ASSERT_TRUE(next.code == 0x103 || next.code == 0x113) << "records " << next.code;
    }
    EXPECT_GT(failed, 0u);
}

}  // namespace
