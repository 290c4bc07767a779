// tests/location/loc_profile_test.cpp: reading a location-report profile in the booted firmware
// over a programmed database 1: the profile found by its key among the rows, its fields, its
// speed and distance pairs found by the key's range and converted from km/h and metres or from
// mph and yards, the partial read of the extras, and the keys no row has.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

#include "location/locrep_sched.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"

namespace {

std::string plug(int units) {
    return R"(
database 1
highest 240

record 38
  fields 0-10 bits 8
  instance 0
    10 = )" + std::to_string(units) + R"(

record 45
  fields 0-2 bits 8
  fields 3-16 bits 32
  field 17 bits 8
  fields 18-19 bits 32
  instance 0
    2 = 5
    6 = 99
  instance 1
    2 = 3
    3 = 1
    4 = 60
    5 = 0
    6 = 10
    7 = 1
    8 = 1
    9 = 1
    10 = 1
    11 = 120
    12 = 25
    13 = 45
    14 = 1
    16 = 1
    17 = 2
    18 = 1
    19 = 30

record 74
  field 0 bits 8
  fields 1-2 bits 16
  instance 0
    0 = 1
    1 = 10
    2 = 10
  instance 1
    0 = 3
    1 = 0
    2 = 100
  instance 2
    0 = 3
    1 = 50
    2 = 500
  instance 3
    0 = 3
    1 = 100
    2 = 1000
  instance 4
    0 = 4
    1 = 5
    2 = 5

record 39
  field 0 bits 16
  field 1 bits 8 count 40 length 1
  field 2 bits 8 count 16
  instance 0
    0 = 443
    1 = "QV3510 P25 phase 2 portable"
    2 = "RADIO-DB1-SCHEMA"
)";
}

struct Results {
    u8 found[4];
    LocationReportProfile full;
    LocationReportProfile partial;
    u8 partial_result;
};
Results *results() {
    static Results *r = static_cast<Results *>(mmap(nullptr, sizeof(Results), PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}
Results *const g_results_at_start = results();

int read_profiles() {
    while (!db_initialised()) {
        kthread_delay(1);
    }
    if (!db_is_open(1)) {
        return 1000;
    }
    db_mark_started();
    Results *r = results();
    LocationReportProfile scratch{};
    r->found[0] = locrep_read_profile(&scratch, 0, 1, 1);  // key 0: none
    r->found[1] = locrep_read_profile(&scratch, 9, 1, 1);  // no row has it
    r->found[2] = locrep_read_profile(&scratch, 5, 1, 0);
    r->full = LocationReportProfile{};
    r->found[3] = locrep_read_profile(&r->full, 3, 1, 1);
    // Without full, the extras come only behind a set "without fix" byte, which is the result.
    r->partial = LocationReportProfile{};
    r->partial.extras_without_fix = 1;
    r->partial_result = locrep_read_profile(&r->partial, 3, 0, 1);
    return 0;
}

const Results &boot_with_units(int units) {
    codeplug::Description d;
    std::string error;
    EXPECT_TRUE(codeplug::parse(plug(units), &d, &error)) << error;
    codeplug::Images images;
    EXPECT_TRUE(codeplug::build_all(d, &images, &error)) << error;
    sim::Board board;
    EXPECT_EQ(codeplug::program(board, images).ended, sim::Ended::RETURNED);
    *results() = Results{};
    const sim::Boot b = board.boot(read_profiles);
    EXPECT_EQ(b.ended, sim::Ended::RETURNED);
    EXPECT_EQ(b.code, 0u);
    return *results();
}

TEST(LocProfile, TheProfileOfAKeyWithItsPairsInKnotsAndMetres) {
    const Results &r = boot_with_units(0);
    EXPECT_EQ(r.found[0], 0);
    EXPECT_EQ(r.found[1], 0);
    EXPECT_EQ(r.found[2], 1);
    ASSERT_EQ(r.found[3], 1);
    const LocationReportProfile &p = r.full;
    EXPECT_EQ(p.on_emergency, 1);
    EXPECT_EQ(p.min_spacing_s, 60u);
    EXPECT_EQ(p.without_fix, 0);
    EXPECT_EQ(p.interval_s, 10u);
    EXPECT_EQ(p.jitter, 1);
    EXPECT_EQ(p.on_registration, 1);
    EXPECT_EQ(p.on_network_change, 1);
    EXPECT_EQ(p.on_fix_lost, 1);
    EXPECT_EQ(p.stationary_s, 120u);
    EXPECT_EQ(p.altitude_change_m, 25);
    EXPECT_EQ(p.heading_change_deg, 45);
    EXPECT_EQ(p.flag_b, 1);
    EXPECT_EQ(p.flag_c, 0);
    EXPECT_EQ(p.flag_a, 1);
    EXPECT_EQ(p.talker, 2u);
    EXPECT_EQ(p.on_power_down, 1);
    EXPECT_EQ(p.alt_interval_s, 30u);
    // 0, 50 and 100 km/h: 0, 26 and 53 knots; the rows of key 1 and 4 are not taken.
    const u32 pairs[4][2] = {{0, 100}, {26, 500}, {53, 1000}, {0, 0}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(p.pairs[i][0], pairs[i][0]) << i;
        EXPECT_EQ(p.pairs[i][1], pairs[i][1]) << i;
    }
    EXPECT_EQ(r.partial_result, 1);
    EXPECT_EQ(r.partial.on_registration, 1);
    EXPECT_EQ(r.partial.on_power_down, 1);
    EXPECT_EQ(r.partial.interval_s, 0u);  // not a full read
}

TEST(LocProfile, ImperialPairsAreMilesPerHourAndYards) {
    const Results &r = boot_with_units(1);
    ASSERT_EQ(r.found[3], 1);
    // 100 yards are 91 m (91.44 truncated); 50 mph 43 knots, 100 mph 86 knots.
    EXPECT_EQ(r.full.pairs[0][1], 91u);
    EXPECT_EQ(r.full.pairs[1][0], 43u);
    EXPECT_EQ(r.full.pairs[2][0], 86u);
    EXPECT_EQ(r.full.pairs[2][1], 914u);
}

}  // namespace
