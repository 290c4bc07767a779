// tests/location/gps_assist_powercut_test.cpp: a power cut at every flash step of the assistance
// store's write (NV item 42, 4,816 bytes, as a finished collection writes it): the next boot
// starts without a fatal error and reads no store (the old state) or the whole new one, and once
// a cut has left the new store no later cut shows the old.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "location/gps_assist.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"

namespace {

using Shared = powercut::StepWindow;
using powercut::flash_steps;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 101;
constexpr int kTorn = 102;

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

// The new store: valid, every ephemeris slot with its satellite and a recognisable word.
void new_store(u8 *s) {
    std::memset(s, 0, GPS_ASSIST_STORE_BYTES);
    be32_put(s, 1);
    for (u32 i = 0; i < GPS_ASSIST_SATELLITES; ++i) {
        u8 *eph = s + GPS_ASSIST_EPH_AT + i * GPS_ASSIST_EPH_BYTES;
        be32_put(eph, i + 1);
        be32_put(eph + 4, 0x5A000000u + i);
    }
    std::memset(s + GPS_ASSIST_HUI_AT, 0xA5, GPS_ASSIST_HUI_BYTES);
}

int write_store() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_PERS, [] {
        static u8 s[GPS_ASSIST_STORE_BYTES];
        new_store(s);
        gps_assist_write_store(s);
        done = 1;
    });
    while (done == 0) {
        kthread_delay(1);
    }
    kthread_delay(10);
    while (nv_test_saving()) {
        kthread_delay(1);
    }
    shared()->steps_at_end = flash_steps();
    return 0;
}

int read_store() {
    loaded();
    static u8 s[GPS_ASSIST_STORE_BYTES];
    static u8 expected[GPS_ASSIST_STORE_BYTES];
    if (nv_read(GPS_ASSIST_NV_ITEM, s, sizeof s) == 0 || be32_get(s) != 1) {
        return kOld;
    }
    new_store(expected);
    return std::memcmp(s, expected, sizeof s) == 0 ? kNew : kTorn;
}

constexpr u32 PARTS = 2;

class GpsAssistPowerCut : public testing::TestWithParam<u32> {};

TEST_P(GpsAssistPowerCut, NoStoreOrTheWholeNewOneAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(read_store).code, kOld);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(write_store);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_store).code, kNew);
    powercut::cut_at_every_step(
        board, {"assistance store", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4},
        restore, write_store, read_store, [](const sim::Boot &b, std::string *what) {
            *what = "the store reads " + std::to_string(b.code);
            return b.code == kNew   ? powercut::Found::NEW
                   : b.code == kOld ? powercut::Found::OLD
                                    : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Location, GpsAssistPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
