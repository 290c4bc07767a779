// tests/location/gps_assist_powercut_test.cpp: a power cut at every flash step of the assistance
// store's write (NV item 42, 4,816 bytes, as a finished collection writes it): the next boot
// starts without a fatal error and reads no store (the old state) or the whole new one, and once
// a cut has left the new store no later cut shows the old.
#include <gtest/gtest.h>

#include <cstring>

#include "location/gps_assist.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_item_powercut.h"

namespace {

powercut::StepWindow *const g_window_at_start = nvcut::window();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 101;
constexpr int kTorn = 102;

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
    return nvcut::operation_in_pers([] {
        static u8 s[GPS_ASSIST_STORE_BYTES];
        new_store(s);
        gps_assist_write_store(s);
        nvcut::done();
    });
}

int read_store() {
    nvcut::loaded();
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
    nvcut::old_or_new_at_every_cut("the assistance store", GetParam(), PARTS, write_store,
                                   read_store, kOld, kNew);
}

INSTANTIATE_TEST_SUITE_P(Location, GpsAssistPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
