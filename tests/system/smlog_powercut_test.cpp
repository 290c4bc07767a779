// tests/system/smlog_powercut_test.cpp: a power cut at every flash step of one record's write to
// "SMLOG/1/TEST-2" (three records already there): the next start opens the file without a fatal
// error and finds its write position after the old three records or after the new fourth one.
#include <gtest/gtest.h>

#include <string>

#include "instrumentation/smlog.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/fs_volume.h"
#include "storage/nv_store.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/booted.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();

constexpr u32 L = 23;
constexpr u8 NEW_MARK = 0x77;

void enable_test_category() {
    in_task(TASK_PERS, [] {
        smlog_engine_init();
        smlog_set_category_enabled(3, true);
        smlog_write_autostart(1);
        smlog_test_reset();
        smlog_engine_init();
        return 0u;
    });
    fsclient::wait_ready();
    while (nv_test_saving()) {
        kthread_delay(1);
    }
}

void commit_and_wait(u8 mark) {
    u8 *cursor = nullptr;
    SmLogRecord *r = nullptr;
    while ((r = smlog_alloc_record(SMLOG_CAT_TEST, &cursor)) == nullptr) {
        task_sleep_ms(10);
    }
    smlog_put_u32(&cursor, 0);
    smlog_put_position(&cursor);
    smlog_put_u8(&cursor, 0);
    smlog_put_u8(&cursor, mark);
    smlog_put_u8(&cursor, mark);
    smlog_put_u8(&cursor, mark);
    smlog_commit_record(r);
    while (smlog_category_view(SMLOG_CAT_TEST).busy != 0) {
        task_sleep_ms(10);
    }
    fsclient::wait_ready();
}

int three_records() {
    fsclient::wait_ready();
    enable_test_category();
    for (u8 i = 1; i <= 3; ++i) {
        commit_and_wait(i);
    }
    return static_cast<int>(smlog_category_view(SMLOG_CAT_TEST).write_offset);
}

int one_more_record() {
    fsclient::wait_ready();
    enable_test_category();
    task_sleep_ms(500);
    shared()->steps_at_start = flash_steps();
    commit_and_wait(NEW_MARK);
    shared()->steps_at_end = flash_steps();
    return 0;
}

// The write position found at start, and the mark of the record before it (bits 8 up).
int position() {
    fsclient::wait_ready();
    enable_test_category();
    const u32 offset = smlog_category_view(SMLOG_CAT_TEST).write_offset;
    u8 mark = 0;
    FileHandle *f = nullptr;
    if (offset >= L && fs_open(&f, "SMLOG/1/TEST-2") == 0) {
        fs_read(f, offset - L + 7 + 13, 1, &mark);
        fs_close(&f);
    }
    return static_cast<int>(offset | u32{mark} << 16);
}

constexpr u32 PARTS = 2;

class SmlogPowerCut : public testing::TestWithParam<u32> {};

TEST_P(SmlogPowerCut, TheFileReadsWithTheOldOrTheNewRecordAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(three_records).code, 3 * L);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(one_more_record);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(position).code, 4 * L | u32{NEW_MARK} << 16);

    powercut::cut_at_every_step(
        board, {"smlog record", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4},
        restore, one_more_record, position, [](const sim::Boot &b, std::string *what) {
            *what = "write position and mark 0x" + std::to_string(b.code);
            return b.code == (4 * L | u32{NEW_MARK} << 16) ? powercut::Found::NEW
                   : b.code == (3 * L | 3u << 16)          ? powercut::Found::OLD
                                                           : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Smlog, SmlogPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
