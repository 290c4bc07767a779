// tests/features/feat_geo_powercut_test.cpp: a power cut at every flash step of the geofence's
// save at power-down (NV item 40) and of a zone state change (NV item 57): the next boot starts
// without a fatal error and reads the old record (no remembered zone) or the new one (zone 3
// remembered), and once a cut has left the new record no later cut shows the old.
#include <gtest/gtest.h>

#include "features/feat_geo_feature.h"
#include "features/feat_geo_state.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_item_powercut.h"

namespace {

powercut::StepWindow *const g_window_at_start = nvcut::window();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 103;

int save_zone() {
    return nvcut::operation_in_pers([] {
        geo_remember_zone(3);
        geo_save([](u32) { nvcut::done(); });
    });
}

// 100 + the first remembered zone, or 100 without one.
int read_record() {
    nvcut::loaded();
    u8 image[GEO_RECORD_BYTES];
    nv_read(GEO_NV_ITEM, image, sizeof image);
    GeoRecord r{};
    geo_record_decode(image, &r);
    return r.zone_count == 0 ? kOld : kOld + r.zones[0];
}

// A zone result of kind 3 with value 7 stored.
int set_zone() {
    return nvcut::operation_in_pers([] {
        const u16 value = 7;
        geo_zone_set(3, 1, &value);
        nvcut::done();
    });
}

// 100 + the stored kind.
int read_zone() {
    nvcut::loaded();
    u8 image[GEO_ZONE_RECORD_BYTES];
    nv_read(GEO_ZONE_NV_ITEM, image, sizeof image);
    GeoZoneRecord r{};
    geo_zone_record_decode(image, &r);
    return kOld + static_cast<int>(r.kind);
}

constexpr u32 PARTS = 2;

class FeatGeoPowerCut : public testing::TestWithParam<u32> {};

TEST_P(FeatGeoPowerCut, OldOrNewRecordAfterACutAtEveryStep) {
    nvcut::old_or_new_at_every_cut("the geofence record", GetParam(), PARTS, save_zone,
                                   read_record, kOld, kNew);
}

TEST_P(FeatGeoPowerCut, OldOrNewZoneStateAfterACutAtEveryStep) {
    nvcut::old_or_new_at_every_cut("the zone state", GetParam(), PARTS, set_zone, read_zone, kOld,
                                   kNew);
}

INSTANTIATE_TEST_SUITE_P(Features, FeatGeoPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
