// tests/location/loc_unitpos_powercut_test.cpp: a power cut at every flash step of the write of the
// last accepted unit position (NV item 60, 280 bytes, as the first acceptance writes it): the next
// boot starts without a fatal error and reads the old item (none) or the whole new one, and once a
// cut has left the new one no later cut shows the old.
#include <gtest/gtest.h>

#include <cstring>

#include "location/loc_unitpos.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_item_powercut.h"

namespace {

powercut::StepWindow *const g_window_at_start = nvcut::window();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 101;
constexpr int kTorn = 102;

const char kText[] = "$GPRMC,101500,A,4807.5000,N,01132.0000,E,003.0,045.0,090324,,*00";

int accept_position() {
    return nvcut::operation_in_pers([] {
        UnitRecord u{};
        u.unit_id = 0x123456;
        u.alias_length = 5;
        std::memcpy(u.alias, "Alpha", 5);
        gps_accept_unit_position(&u, kText, 1);
        nvcut::done();
    });
}

int read_position() {
    nvcut::loaded();
    static u8 b[LOC_UNITPOS_NV_BYTES];
    if (nv_read(LOC_UNITPOS_NV_ITEM, b, sizeof b) == 0) {
        return kOld;
    }
    const bool whole = be32_get(b + unitpos_nv::UNIT) == 0x123456 &&
                       std::strcmp(reinterpret_cast<const char *>(b + unitpos_nv::ALIAS), "Alpha") == 0 &&
                       std::strcmp(reinterpret_cast<const char *>(b + unitpos_nv::TEXT), kText) == 0;
    return whole ? kNew : kTorn;
}

constexpr u32 PARTS = 2;

class UnitPositionPowerCut : public testing::TestWithParam<u32> {};

TEST_P(UnitPositionPowerCut, NoPositionOrTheWholeNewOneAfterACutAtEveryStep) {
    nvcut::old_or_new_at_every_cut("the last unit position", GetParam(), PARTS, accept_position,
                                   read_position, kOld, kNew);
}

INSTANTIATE_TEST_SUITE_P(Location, UnitPositionPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
