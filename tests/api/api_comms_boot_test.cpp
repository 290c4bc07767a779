// tests/api/api_comms_boot_test.cpp: the comms selector's id in a radio booted with the default
// configuration. The key it is made under is kept in NV item 22 (16 bytes, written once, when the
// group first opens its view), so the selector keeps its path across a restart; a power cut at
// every flash step of that first write leaves either no key (the next start makes one) or the
// whole key, and never stops the next start.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "api/api_comms.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    powercut::StepWindow window;
    char path[80];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();  // mapped before the first fork

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

// 1 when NV item 22 holds a whole key, 0 when it holds none.
int stored_key() {
    u8 key[16] = {};
    return nv_read(API_COMMS_NV_KEY, key, sizeof key) == 1 ? 1 : 0;
}

// Waits for the comms group's selector and keeps its path; 1 with the key stored, 0 without.
int selector() {
    loaded();
    shared()->window.steps_at_start = powercut::flash_steps();
    for (u32 i = 0; i < 600; ++i) {
        const bool made = in_task(TASK_PERS, [] {
            std::snprintf(shared()->path, sizeof shared()->path, "%s", api_comms_path());
            return shared()->path[0] != '\0' ? 1u : 0u;
        }) != 0;
        if (made) {
            break;
        }
        kthread_delay(1);
    }
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->window.steps_at_end = powercut::flash_steps();
    return stored_key();
}

int read_key() {
    loaded();
    return stored_key();
}

TEST(ApiCommsBoot, TheSelectorKeepsItsPathAcrossARestart) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot first = board.boot(selector);
    ASSERT_EQ(first.ended, sim::Ended::RETURNED) << boot_end_name(first.ended);
    EXPECT_EQ(first.code, 1);
    const std::string before = shared()->path;
    ASSERT_EQ(before.rfind("comms/v0/", 0), 0u) << before;
    const sim::Boot again = board.boot(selector);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED) << boot_end_name(again.ended);
    EXPECT_EQ(std::string(shared()->path), before);
}

constexpr u32 PARTS = 4;  // the window spans the start's own writes: split over four programs
class ApiCommsKeyPowerCut : public testing::TestWithParam<u32> {};

TEST_P(ApiCommsKeyPowerCut, NoKeyOrTheWholeKeyAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const auto restore = powercut::keep_image(board);
    const sim::Boot calibration = board.boot(selector);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    ASSERT_EQ(calibration.code, 1);
    const powercut::StepWindow cal = shared()->window;
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start) << "the key was not written";

    powercut::cut_at_every_step(
        board, {"selector key", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4, 1,
                  powercut::OWNER_ROW_ENDS},
        restore, selector, read_key, [](const sim::Boot &b, std::string *what) {
            *what = "NV 22 reads " + std::to_string(b.code);
            return b.code == 1 ? powercut::Found::NEW
                   : b.code == 0 ? powercut::Found::OLD
                                 : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Api, ApiCommsKeyPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
