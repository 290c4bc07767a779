// tests/sim/evlog_image_test.cpp: the event log of the radio booted under the supervisor with the
// default configuration, read out of its flash between boots: a default radio records nothing at
// its boots; a full log keeps what it holds, is announced before every boot and, exported from
// outside with fsinspect, reads as the firmware's own export; erased between boots it starts anew.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "instrumentation/instr_audtest.h"
#include "lines/ioline_func.h"
#include "platform/kernel/kernel.h"
#include "storage/evlog.h"
#include "hooks/fatal.h"
#include "runtime/timer.h"
#include "sim/codeplug/program.h"
#include "sim/evlog_image.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/flash.h"

namespace {

constexpr u32 SETTLE_TICKS = 60'000 / KCLOCK_TICK_MS;  // a minute of the booted radio

// What a boot saw, in memory shared with the test.
struct Shared {
    int count;         // evlog_count_records at the end of the boot
    u32 json_bytes;
    char json[256 * 1024];  // the firmware's export
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                                  MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

u32 region_bytes() {
    return flash_region_block_count(FLASH_REGION_EVLOG) << flash_region_block_shift(FLASH_REGION_EVLOG);
}

// Until the radio services' start has brought the line module up (it records its configuration
// errors there), then a minute more.
void wait_for_the_start() {
    while (ioline_active_config().line_count == 0) {
        kthread_delay(1);
    }
    kthread_delay(SETTLE_TICKS);
}

// Until the records made so far are on flash.
void wait_written() {
    const EvlogState *s = evlog_test_state();
    while (s->ring_read != s->ring_write || s->busy != 0) {
        kthread_delay(1);
    }
}

void export_log() {
    Shared *sh = shared();
    sh->count = evlog_count_records();
    sh->json_bytes = 0;
    u32 cursor = 0;
    char page[EVLOG_JSON_PAGE_MIN];
    for (int done = 0; done == 0;) {
        done = evlog_format_json(page, sizeof page, &cursor);
        const u32 n = static_cast<u32>(std::strlen(page));
        if (sh->json_bytes + n > sizeof sh->json) {
            return;
        }
        std::memcpy(sh->json + sh->json_bytes, page, n);
        sh->json_bytes += n;
    }
}

int settle() {
    wait_for_the_start();
    wait_written();
    export_log();
    return 0;
}

// Fills the log: a text that needs escaping, the clock reference, then events until one no
// longer fits (an event's size depends on the depth of its call trace).
int fill() {
    wait_for_the_start();
    evlog_record_text("tab\there \"quoted\" \xC3\xA9");
    evlog_set_clock_ref(sys_time_us(), 1'700'000'000);
    for (u32 i = 0, last = sim::EVLOG_IMAGE_LARGEST_EVENT;
         region_bytes() - evlog_test_state()->flash_pos >= last; ++i) {
        const u32 before = evlog_test_state()->flash_pos;
        evlog_record(7001, SYS_HERE(), i, 0xA5A5A5A5);
        wait_written();
        last = evlog_test_state()->flash_pos - before;
    }
    export_log();
    return 0;
}

// Records one event into a full log and leaves it staged.
int record_into_full_log() {
    wait_for_the_start();
    evlog_record(7002, SYS_HERE(), 0, 0);
    kthread_delay(100);
    return 0;
}

sim::EvlogImage log_of(sim::Board &board) { return sim::evlog_image_read(board.flash().image()); }

std::string captured_boot(sim::Board &board, sim::Scenario scenario) {
    testing::internal::CaptureStderr();
    const sim::Boot b = board.boot(scenario);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.ended, sim::Ended::RETURNED);
    return text;
}

class EvlogBootModes : public testing::TestWithParam<char> {};

// The normal start ('-': none given) and the radio program's test mode ('%', the console on
// serial port 0).
TEST_P(EvlogBootModes, TheDefaultRadioRecordsNothingAtItsBoots) {
    sim::BoardOptions options;
    options.boot_mode = GetParam();
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    // What the programming boot left (a boot of the host's own, before the radio's first).
    const size_t records = log_of(board).records.size();
    const int entries = static_cast<int>(log_of(board).entries());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        if (i == 3) {
            board.power_cycle();
        }
        ASSERT_EQ(board.boot(settle).ended, sim::Ended::RETURNED);
        const sim::EvlogImage log = log_of(board);
        ASSERT_TRUE(log.formatted);
        EXPECT_EQ(log.events_of_line(IOLINE_EVLOG_CFG_LINE), 0u);
        // The test start finds the test-pattern generator's tone level too (the calibrated
        // levels of a fresh radio).
        const size_t tone = log.events_of_line(INSTR_AUDTEST_EVLOG_NO_TONE_LEVEL);
        EXPECT_EQ(tone, 0u);
        EXPECT_EQ(log.records.size() - tone, records) << sim::evlog_image_json(log);
        EXPECT_EQ(shared()->count, entries + static_cast<int>(tone))
            << std::string(shared()->json, shared()->json_bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Start, EvlogBootModes, testing::Values('-', '%'),
                         [](const testing::TestParamInfo<char> &row) {
                             return std::string(row.param == '%' ? "TestMode" : "Normal");
                         });

TEST(EvlogBoot, AFullLogKeepsItsRecordsAndIsAnnouncedBeforeEveryBoot) {
    sim::BoardOptions options;
    options.announce_boots = true;
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);

    const std::string filling = captured_boot(board, fill);
    EXPECT_EQ(filling.find("event log is full"), std::string::npos) << filling;
    const sim::EvlogImage full = log_of(board);
    ASSERT_TRUE(full.full());
    EXPECT_EQ(static_cast<int>(full.entries()), shared()->count);
    EXPECT_GT(full.events_of_line(7001), 400u);
    const std::string exported(shared()->json, shared()->json_bytes);
    EXPECT_EQ(sim::evlog_image_json(full), exported);

    // The export from outside the radio, with the fsinspect program.
    const std::string image = board.state_dir() + "/flash.img";
    std::vector<const char *> args = {"fsinspect", image.c_str(), "evlog"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsinspect::run(static_cast<int>(args.size()), const_cast<char **>(args.data())), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), exported);

    // The next boot is told, and what it records is dropped: the log is not reused in a circle.
    const std::string next = captured_boot(board, record_into_full_log);
    EXPECT_NE(next.find("event log is full"), std::string::npos) << next;
    const sim::EvlogImage after = log_of(board);
    EXPECT_EQ(after.end, full.end);
    EXPECT_EQ(after.records.size(), full.records.size());
    EXPECT_EQ(after.events_of_line(7002), 0u);
    EXPECT_EQ(after.records.at(1).bytes, full.records.at(1).bytes);

    // Erased between boots, the log starts anew at the next boot.
    sim::evlog_image_erase(board.flash().image());
    const std::string fresh = captured_boot(board, settle);
    EXPECT_EQ(fresh.find("event log is full"), std::string::npos) << fresh;
    const sim::EvlogImage anew = log_of(board);
    ASSERT_TRUE(anew.formatted);
    EXPECT_FALSE(anew.full());
    // A normal start records nothing (its home screen's first composition, before the radio side
    // has reported the channel's names, has empty lines and says so nowhere).
    EXPECT_EQ(anew.entries(), 0u) << sim::evlog_image_json(anew);
    EXPECT_EQ(shared()->count, 0);
}

}  // namespace
