// tests/system/smlog_powercut_test.cpp: a power cut at every flash step of one record's write to
// "SMLOG/1/TEST-2" (three records already there, or all of a lap but its last): the next start
// opens the file without a fatal error and finds its write position after the old records or
// after the new one, which for the lap's last record is offset 0 in the other lap.
#include <gtest/gtest.h>

#include <iterator>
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
constexpr u32 S = 46080;
constexpr u32 LAST = (S - 2 * L + L - 1) / L + 1;  // records in a lap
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

int records_before(u32 count) {
    fsclient::wait_ready();
    enable_test_category();
    for (u32 i = 1; i <= count; ++i) {
        commit_and_wait(static_cast<u8>(i));
    }
    return static_cast<int>(smlog_category_view(SMLOG_CAT_TEST).write_offset);
}
int three_records() { return records_before(3); }
int all_but_the_laps_last() { return records_before(LAST - 1); }

int one_more_record() {
    fsclient::wait_ready();
    enable_test_category();
    task_sleep_ms(500);
    shared()->steps_at_start = flash_steps();
    commit_and_wait(NEW_MARK);
    shared()->steps_at_end = flash_steps();
    return 0;
}

// The write position found at start (bits 0-15), the mark of the newest record (bits 16-23: the
// record before the position, or the file's last when the position is offset 0) and the lap bit
// (bit 24).
constexpr u32 found(u32 offset, u8 mark, u8 lap) { return offset | u32{mark} << 16 | u32{lap} << 24; }
int position() {
    fsclient::wait_ready();
    enable_test_category();
    const SmLogCategoryView v = smlog_category_view(SMLOG_CAT_TEST);
    u8 mark = 0;
    FileHandle *f = nullptr;
    if (fs_open(&f, "SMLOG/1/TEST-2") == 0) {
        const u32 newest = v.write_offset >= L ? v.write_offset - L : (fs_size(f) / L - 1) * L;
        fs_read(f, newest + 7 + 13, 1, &mark);
        fs_close(&f);
    }
    return static_cast<int>(found(v.write_offset, mark, v.lap));
}

struct CutCase {
    const char *name;
    int (*before)();
    u32 records_before;
    u32 old_found;
    u32 new_found;
};
const CutCase kCutCases[] = {
    {"record", three_records, 3, found(3 * L, 3, 0), found(4 * L, NEW_MARK, 0)},
    {"lap's last record", all_but_the_laps_last, LAST - 1,
     found((LAST - 1) * L, (LAST - 1) & 0xFF, 0), found(0, NEW_MARK, 1)},
};
constexpr u32 PARTS = 2;

class SmlogPowerCut : public testing::TestWithParam<u32> {};

TEST_P(SmlogPowerCut, TheFileReadsWithTheOldOrTheNewRecordAfterACutAtEveryStep) {
    const CutCase &c = kCutCases[GetParam() / PARTS];
    SCOPED_TRACE(c.name);
    sim::Board board;
    ASSERT_EQ(board.boot(c.before).code, c.records_before * L);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(one_more_record);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(static_cast<u32>(board.boot(position).code), c.new_found);

    powercut::cut_at_every_step(
        board, {c.name, GetParam() % PARTS, PARTS, cal.steps_at_start, cal.steps_at_end, 4},
        restore, one_more_record, position, [&c](const sim::Boot &b, std::string *what) {
            *what = "write position, mark and lap " + std::to_string(b.code);
            const u32 code = static_cast<u32>(b.code);
            return code == c.new_found   ? powercut::Found::NEW
                   : code == c.old_found ? powercut::Found::OLD
                                         : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Smlog, SmlogPowerCut,
                         testing::Range<u32>(0, PARTS * std::size(kCutCases)));

}  // namespace
