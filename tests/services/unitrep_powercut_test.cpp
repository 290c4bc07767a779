// tests/services/unitrep_powercut_test.cpp: a power cut at every flash step of the write of the
// tracked-unit list (NV item 104, ten unit ids, as the first tracked unit writes it): the next boot
// starts without a fatal error and reads the old list (none) or the whole new one, and once a cut
// has left the new one no later cut shows the old.
#include <gtest/gtest.h>

#include <cstring>

#include "services/unitrep.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_item_powercut.h"

namespace {

powercut::StepWindow *const g_window_at_start = nvcut::window();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 101;
constexpr int kTorn = 102;
constexpr u32 kUnit = 0x123456;

int track_unit() {
    return nvcut::operation_in_pers([] {
        (void)unitrep_track_unit(UNITREP_BY_UNIT, kUnit, nullptr);
        nvcut::done();
    });
}

int read_list() {
    nvcut::loaded();
    static u32 list[UNITREP_TRACK_MAX];
    if (nv_read(UNITREP_NV_ITEM, list, sizeof list) == 0) {
        return kOld;
    }
    bool whole = list[0] == kUnit;
    for (u32 i = 1; i < UNITREP_TRACK_MAX; ++i) {
        whole = whole && list[i] == 0;
    }
    return whole ? kNew : kTorn;
}

constexpr u32 PARTS = 2;

class TrackedListPowerCut : public testing::TestWithParam<u32> {};

TEST_P(TrackedListPowerCut, NoListOrTheWholeNewOneAfterACutAtEveryStep) {
    nvcut::old_or_new_at_every_cut("the tracked-unit list", GetParam(), PARTS, track_unit, read_list,
                                   kOld, kNew);
}

INSTANTIATE_TEST_SUITE_P(Services, TrackedListPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
