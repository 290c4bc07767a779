// tests/location/nmea_model_boot_test.cpp: the booted radio with the GPS receiver's model on
// serial port 2 sending RMC, GGA and GSA once a second. For each of the model's fault knobs the
// radio first holds a valid fix at one position, then takes four seconds of faulty sentences
// (or silence), then the receiver moves on to a second position: the radio survives the faults
// and holds the fix of the second position. Silence makes the fix read stale meanwhile.
#include <sys/mman.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "location/gps_fix.h"
#include "platform/hw/gpsrx_model.h"
#include "platform/kernel/kernel.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/location/gps_record.h"

namespace {

constexpr u32 FAULT_FROM_SECOND = 6;
constexpr u32 FAULT_SECONDS = 4;
constexpr u32 WAIT_LIMIT_TICKS = 30000 / KCLOCK_TICK_MS;

struct Shared {
    u32 first_valid;   // a valid fix at the first position
    u32 stale_seen;    // the fix read not valid at some point after the first
    u32 moved;         // a valid fix at the second position
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

int scenario() {
    for (u32 i = 0; i < WAIT_LIMIT_TICKS; ++i) {
        GpsFix f;
        const u32 valid = gps_get_current_fix(&f);
        if (valid == 1 && f.lat_degrees == 48 && f.lat_minutes == 0) {
            shared()->first_valid = 1;
        } else if (valid == 1 && f.lat_degrees == 48 && f.lat_minutes == 30) {
            shared()->moved = 1;
            return 0;
        } else if (valid != 1 && shared()->first_valid != 0) {
            shared()->stale_seen = 1;
        }
        kthread_delay(1);
    }
    return 1;
}

struct Case {
    const char *name;
    GpsRxNmeaFault fault;
};
const Case kCases[] = {
    {"none", GpsRxNmeaFault::NONE},
    {"empty_fields", GpsRxNmeaFault::EMPTY_FIELDS},
    {"out_of_range", GpsRxNmeaFault::OUT_OF_RANGE},
    {"bad_checksum", GpsRxNmeaFault::BAD_CHECKSUM},
    {"lower_case_checksum", GpsRxNmeaFault::LOWER_CASE_CHECKSUM},
    {"long_line", GpsRxNmeaFault::LONG_LINE},
    {"several_dollars", GpsRxNmeaFault::SEVERAL_DOLLARS},
    {"silence", GpsRxNmeaFault::SILENCE},
};

class NmeaModelBoot : public testing::TestWithParam<Case> {};

TEST_P(NmeaModelBoot, TheRadioSurvivesTheFaultAndFollowsTheReceiverAfterIt) {
    const Case &c = GetParam();
    sim::BoardOptions options;
    options.gps_receiver = true;
    options.gps_options.generation = 1;  // 9,600 baud: heard from the internal port's start
    options.gps_options.powered = [] { return true; };
    options.gps_options.nmea = true;
    for (u32 s = 0; s < FAULT_FROM_SECOND + FAULT_SECONDS; ++s) {
        options.gps_options.positions.push_back({48.0, 11.0, 500.0, 0.0, 0.0});
    }
    options.gps_options.positions.push_back({48.5, 11.5, 520.0, 3.0, 45.0});
    options.gps_options.nmea_knob = {c.fault, FAULT_FROM_SECOND, FAULT_SECONDS};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(gps_record_config())).ended,
              sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));

    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, 0u) << "no fix of the second position";
    EXPECT_EQ(shared()->first_valid, 1u);
    EXPECT_EQ(shared()->moved, 1u);
    if (c.fault == GpsRxNmeaFault::SILENCE) {
        EXPECT_EQ(shared()->stale_seen, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Knobs, NmeaModelBoot, testing::ValuesIn(kCases),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
