// tests/features/feat_geo_powercut_test.cpp: a power cut at every flash step of the geofence's
// save at power-down (NV item 40) and of a zone state change (NV item 57): the next boot starts without a fatal error and reads the old
// record (no remembered zone) or the new one (zone 3 remembered), and once a cut has left the
// new record no later cut shows the old.
#include <gtest/gtest.h>

#include <string>

#include "features/feat_geo_feature.h"
#include "features/feat_geo_state.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_session.h"
#include "tests/storage/powercut_loop.h"
#include "tests/support/task_call.h"

namespace {

using powercut::flash_steps;
using Shared = powercut::StepWindow;
Shared *shared() { return powercut::step_window(); }
Shared *const g_shared_at_start = shared();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 103;

void loaded() {
    nvsession::session_when_loaded();
    nv_end(nullptr);
}

int save_zone() {
    loaded();
    task_sleep_ms(2000);  // the start settles
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_PERS, [] {
        geo_remember_zone(3);
        geo_save([](u32) { done = 1; });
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

// 100 + the first remembered zone, or 100 without one.
int read_record() {
    loaded();
    u8 image[GEO_RECORD_BYTES];
    nv_read(GEO_NV_ITEM, image, sizeof image);
    GeoRecord r{};
    geo_record_decode(image, &r);
    return r.zone_count == 0 ? kOld : kOld + r.zones[0];
}

// A zone result of kind 3 with value 7 stored.
int set_zone() {
    loaded();
    task_sleep_ms(2000);
    shared()->steps_at_start = flash_steps();
    static volatile u32 done = 0;
    post_call_to_task(TASK_PERS, [] {
        const u16 value = 7;
        geo_zone_set(3, 1, &value);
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

// 100 + the stored kind.
int read_zone() {
    loaded();
    u8 image[GEO_ZONE_RECORD_BYTES];
    nv_read(GEO_ZONE_NV_ITEM, image, sizeof image);
    GeoZoneRecord r{};
    geo_zone_record_decode(image, &r);
    return kOld + static_cast<int>(r.kind);
}

constexpr u32 PARTS = 2;

class FeatGeoPowerCut : public testing::TestWithParam<u32> {};

TEST_P(FeatGeoPowerCut, OldOrNewRecordAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(read_record).code, kOld);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(save_zone);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_record).code, kNew);
    powercut::cut_at_every_step(
        board, {"geofence record", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4},
        restore, save_zone, read_record, [](const sim::Boot &b, std::string *what) {
            *what = "the record reads " + std::to_string(b.code);
            return b.code == kNew   ? powercut::Found::NEW
                   : b.code == kOld ? powercut::Found::OLD
                                    : powercut::Found::NEITHER;
        });
}

TEST_P(FeatGeoPowerCut, OldOrNewZoneStateAfterACutAtEveryStep) {
    sim::Board board;
    ASSERT_EQ(board.boot(read_zone).code, kOld);
    const auto restore = powercut::keep_image(board);
    restore();
    const sim::Boot calibration = board.boot(set_zone);
    ASSERT_EQ(calibration.ended, sim::Ended::RETURNED);
    const Shared cal = *shared();
    ASSERT_GT(cal.steps_at_end, cal.steps_at_start);
    ASSERT_EQ(board.boot(read_zone).code, kNew);
    powercut::cut_at_every_step(
        board, {"zone state", GetParam(), PARTS, cal.steps_at_start, cal.steps_at_end, 4},
        restore, set_zone, read_zone, [](const sim::Boot &b, std::string *what) {
            *what = "the zone state reads " + std::to_string(b.code);
            return b.code == kNew   ? powercut::Found::NEW
                   : b.code == kOld ? powercut::Found::OLD
                                    : powercut::Found::NEITHER;
        });
}

INSTANTIATE_TEST_SUITE_P(Features, FeatGeoPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
