// tests/system/txstat_log_boot_test.cpp: the transmit condition in the booted radio's
// DIAGNOSTICS log. Call control's 0x0C05 (lock regained) followed by 0x0C04 within 50 ms writes
// nothing; 0x0C05 held for 50 ms appends one 20-byte record to "SMLOG/1/DIAGNOSTICS-2" (lap 0,
// the condition "on" in its last byte), read back from the flash file system.
#include <gtest/gtest.h>

#include <vector>

#include "instrumentation/smlog.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/txstat.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_client_helpers.h"
#include "tests/support/booted.h"

namespace {

constexpr u32 kRecord = 20;           // DIAGNOSTICS' record length
constexpr u32 kDiagnosticsNumber = 7; // the category's number in the log's settings

struct Shared {
    u32 enabled;
    u32 offset_cancelled;  // the write position after 0x0C05 then 0x0C04 within 50 ms
    u32 offset_held;       // after 0x0C05 held
    u32 file_size;
    u8 record[kRecord + 1];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void notify(MessageId id) {
    alignas(4) u8 m[12] = {};
    *reinterpret_cast<TaskMessage *>(m) = TaskMessage{sizeof m, id, MSG_KIND_INLINE};
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
}

void settle_log() {
    while (smlog_category_view(SMLOG_CAT_DIAGNOSTICS).busy != 0) {
        task_sleep_ms(10);
    }
    fsclient::wait_ready();
}

int scenario() {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    fsclient::wait_ready();
    in_task(TASK_PERS, [] {
        smlog_engine_init();  // the start's own, when it has not come yet: the defaults are copied
        smlog_set_category_enabled(kDiagnosticsNumber, true);
        smlog_write_autostart(1);
        smlog_test_reset();
        smlog_engine_init();
        return 0u;
    });
    for (u32 t = 0; t < 200 && smlog_category_view(SMLOG_CAT_DIAGNOSTICS).enabled == 0; ++t) {
        fsclient::wait_ready();
        task_sleep_ms(10);
    }
    s.enabled = smlog_category_view(SMLOG_CAT_DIAGNOSTICS).enabled;
    const u32 start = smlog_category_view(SMLOG_CAT_DIAGNOSTICS).write_offset;

    notify(0x0C05);
    task_sleep_ms(20);
    notify(0x0C04);
    task_sleep_ms(200);
    settle_log();
    s.offset_cancelled = smlog_category_view(SMLOG_CAT_DIAGNOSTICS).write_offset - start;

    notify(0x0C05);
    task_sleep_ms(200);
    settle_log();
    s.offset_held = smlog_category_view(SMLOG_CAT_DIAGNOSTICS).write_offset - start;

    const std::vector<u8> file = fsclient::read_file("SMLOG/1/DIAGNOSTICS-2");
    s.file_size = static_cast<u32>(file.size());
    for (u32 i = 0; i < kRecord + 1 && start + i < file.size(); ++i) {
        s.record[i] = file[start + i];
    }
    return 0;
}

}  // namespace

TEST(TxstatLogBoot, AConditionHeldFiftyMillisecondsAppendsOneTwentyByteDiagnosticsRecord) {
    *shared() = Shared{};
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    sim::Board board{o};
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(r.code, 0) << "the radio did not settle";
    const Shared s = *shared();
    ASSERT_EQ(s.enabled, 1u);
    EXPECT_EQ(s.offset_cancelled, 0u) << "on then off within 50 ms writes nothing";
    EXPECT_EQ(s.offset_held, kRecord) << "one 20-byte record";
    ASSERT_GE(s.file_size, kRecord);
    EXPECT_EQ(s.record[0], 0x1F) << "lap 0";
    EXPECT_EQ(s.record[kRecord - 1], TXSTAT_LOG_ON);
}
