// tests/location/loc_trigger_boot_test.cpp: position triggers in the booted radio, fed by the GPS
// receiver's model on serial port 2. The receiver stands, turns across north while creeping
// (350 to 10 degrees), moves 2.2 km away faster and higher and stands still there. One table of
// triggers, each with what it must and must not report. (The default configuration sets no
// no-data period, so the receiver-lost event has no place here.)
#include <sys/mman.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "location/loc_trigger.h"
#include "platform/hw/gpsrx_model.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "services/pers_ports.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/location/gps_record.h"

namespace {

struct TriggerCase {
    const char *name;
    u32 events;
    u32 options;
    u32 value;      // the threshold of the case's kind
    u32 must;       // events it reports
    u32 must_not;   // events it never reports
};
constexpr u32 REF = LOC_EVT_REFERENCE;  // the references taken at the first usable fix
const TriggerCase kTriggers[] = {
    {"fix", LOC_EVT_FIX, 0, 0, LOC_EVT_FIX, 0},
    {"distance_1000m", LOC_EVT_DISTANCE | REF, 0, 1000, LOC_EVT_DISTANCE, 0},
    {"stationary_5s", LOC_EVT_STATIONARY, LOC_NEED_RMC, 5, LOC_EVT_STATIONARY, 0},
    {"speed_10kn", LOC_EVT_SPEED | REF, LOC_NEED_RMC, 10, LOC_EVT_SPEED, 0},
    {"altitude_50m", LOC_EVT_ALTITUDE | REF, LOC_NEED_GGA, 50, LOC_EVT_ALTITUDE, 0},
    {"heading_15deg_across_north", LOC_EVT_HEADING | REF, LOC_NEED_RMC, 15, LOC_EVT_HEADING, 0},
    {"heading_30deg_not_reached", LOC_EVT_HEADING | REF, LOC_NEED_RMC, 30, 0, LOC_EVT_HEADING},
};
constexpr u32 N = sizeof kTriggers / sizeof kTriggers[0];
constexpr u32 RUN_MS = 30000;

struct Shared {
    u16 handles[N];
    u32 seen[N];
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

void on_event(const LocTriggerEvent *e) {
    for (u32 i = 0; i < N; ++i) {
        if (shared()->handles[i] == e->handle) {
            shared()->seen[i] |= e->events;
        }
    }
}

int scenario() {
    while (portmgr_ports_of_service(PERS_SVC_GPS).first == PORTMGR_NO_PORT) {
        kthread_delay(1);
    }
    for (u32 i = 0; i < N; ++i) {
        const TriggerCase &c = kTriggers[i];
        const u16 h = loc_trigger_open(on_event, c.events, c.options);
        shared()->handles[i] = h;
        if (c.events & LOC_EVT_DISTANCE) {
            loc_trigger_set_distance(h, c.value);
        } else if (c.events & LOC_EVT_STATIONARY) {
            loc_trigger_set_stationary_time(h, c.value);
        } else if (c.events & LOC_EVT_SPEED) {
            loc_trigger_set_speed_change(h, static_cast<u16>(c.value));
        } else if (c.events & LOC_EVT_ALTITUDE) {
            loc_trigger_set_altitude_change(h, static_cast<u16>(c.value));
        } else if (c.events & LOC_EVT_HEADING) {
            loc_trigger_set_heading_change(h, static_cast<u16>(c.value));
        }
    }
    kthread_delay(RUN_MS / KCLOCK_TICK_MS);
    return 0;
}

TEST(LocTriggerBoot, OneTableOfTriggersFollowsTheReceiversScript) {
    sim::BoardOptions options;
    options.gps_receiver = true;
    options.gps_options.generation = 1;  // 9,600 baud: heard from the internal port's start
    options.gps_options.powered = [] { return true; };
    options.gps_options.nmea = true;
    auto &p = options.gps_options.positions;
    for (u32 s = 0; s < 8; ++s) {
        p.push_back({48.0, 11.0, 500.0, 0.0, 350.0});  // standing
    }
    for (u32 s = 0; s < 2; ++s) {
        p.push_back({48.0, 11.0, 500.0, 5.0, 350.0});  // creeping north-north-west
    }
    for (u32 s = 0; s < 2; ++s) {
        p.push_back({48.0, 11.0, 500.0, 5.0, 10.0});  // across north: 20 degrees
    }
    for (u32 s = 0; s < 4; ++s) {
        p.push_back({48.02, 11.0, 600.0, 20.0, 10.0});  // 2.2 km on, faster and higher
    }
    p.push_back({48.02, 11.0, 600.0, 0.0, 10.0});  // standing still there
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(gps_record_config())).ended,
              sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));

    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    for (u32 i = 0; i < N; ++i) {
        const TriggerCase &c = kTriggers[i];
        SCOPED_TRACE(c.name);
        EXPECT_NE(shared()->handles[i], 0u);
        EXPECT_EQ(shared()->seen[i] & c.must, c.must) << std::hex << shared()->seen[i];
        EXPECT_EQ(shared()->seen[i] & c.must_not, 0u) << std::hex << shared()->seen[i];
    }
}

}  // namespace
