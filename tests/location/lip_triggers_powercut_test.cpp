// tests/location/lip_triggers_powercut_test.cpp: a power cut at every flash step of the save of the
// location protocol's trigger table (NV item 81, 140 bytes, as an accepted periodic trigger of 5 s
// writes it): the next boot starts without a fatal error and reads the old table (none) or the
// whole new one, and once a cut has left the new one no later cut shows the old.
#include <gtest/gtest.h>

#include <cstring>

#include "location/lip_service.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_item_powercut.h"

namespace {

powercut::StepWindow *const g_window_at_start = nvcut::window();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 101;
constexpr int kTorn = 102;

// Entry 0 of the new table, as the NV image holds it.
const u8 kEntry[LIP_TRIGGER_BYTES] = {0x15, 0, 0, 0, 0, 0, 0, 0x2A, 0, 5, 0, 0, 0, 0, 0, 0,
                                      10, 77, 0, 1, 0x0F, 0xA1, 0, 0, 0, 0, 0, 0x10};

int store_trigger() {
    return nvcut::operation_in_pers([] {
        LipTriggerEntry e{};
        e.flags = LIP_TRIGGER_IN_USE | LIP_TRIGGER_SPEED | LIP_TRIGGER_TIME;
        e.request_id = 0x2A;
        e.interval_s = 5;
        e.server = LipAddress{0x0A4D0001, 4001};
        e.events = LIP_EVENT_INTERVAL;
        lip_triggers_store_for_tests(0, e);
        nvcut::done();
    });
}

int read_table() {
    nvcut::loaded();
    static u8 b[LIP_TRIGGER_TABLE_BYTES];
    if (nv_read(LIP_TRIGGER_NV_ITEM, b, sizeof b) == 0) {
        return kOld;
    }
    static const u8 kZeros[LIP_TRIGGER_TABLE_BYTES] = {};
    const bool whole = std::memcmp(b, kEntry, sizeof kEntry) == 0 &&
                       std::memcmp(b + LIP_TRIGGER_BYTES, kZeros, LIP_TRIGGER_TABLE_BYTES - LIP_TRIGGER_BYTES) == 0;
    return whole ? kNew : kTorn;
}

constexpr u32 PARTS = 2;

class TriggerTablePowerCut : public testing::TestWithParam<u32> {};

TEST_P(TriggerTablePowerCut, NoTableOrTheWholeNewOneAfterACutAtEveryStep) {
    nvcut::old_or_new_at_every_cut("the location protocol's trigger table", GetParam(), PARTS, store_trigger,
                                   read_table, kOld, kNew);
}

INSTANTIATE_TEST_SUITE_P(Location, TriggerTablePowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
