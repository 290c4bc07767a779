// tests/features/geo_boot_test.cpp: the geofence in the booted radio. The radio is programmed
// with the default configuration and given one rectangle zone (its tables through the feature's
// configuration reader); the configuration refresh 0x1D40 starts the feature. NMEA positions
// replayed by socat into serial port 2 take the radio into the zone: the entry action drives its
// output line. The radio powers down; the host flash inspector finds the zone in NV item 40. At
// the next start inside the zone, the same positions do not enter it again (no entry actions);
// only its output line is driven again, as the line starts off after a power cycle.
// A second radio's zone also selects a talk target and an automatic request on entry: the zone
// state reports the zone (0x1436) and the request goes out once (0x1435) on the ready channel.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "features/feat_geo_eval.h"
#include "features/feat_geo_feature.h"
#include "features/feat_geo_queue.h"
#include "features/feat_geo_state.h"
#include "features/feat_geo_tables.h"
#include "features/feat_power.h"
#include "lines/ioline_out.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "services/pers_ports.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/support/free_port.h"
#include "tests/support/handled.h"
#include "tests/support/task_call.h"

namespace {

constexpr unsigned GPS_PORT_UNIT = 1;  // serial port 2 is UART unit 1
constexpr u32 ZONE_LINE = 20;          // the entry action's output line
constexpr MessageId CONFIG_REFRESH = 0x1D40;

struct Shared {
    u32 listening;     // the geofence runs and the GPS service holds its port
    u32 valid_seen;    // the geofence had a valid position
    u32 outputs_on;    // entry actions (output on) the feature took
    u32 outputs_off;
    u32 inside_count;  // the zones the radio is in once the positions were evaluated
    u16 inside_first;
    u32 entered;       // zones the first evaluation found newly entered
    u32 zone_reports;  // zone reports (0x1436) the PERS task took
    u32 requests;      // automatic requests (0x1435) the PERS task took
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

s32 units(double degrees) { return static_cast<s32>(degrees * 600000.0 + (degrees < 0 ? -0.5 : 0.5)); }

// One rectangle from 10.5E 48.5N to 11.5E 47.5N: entering drives the line on, leaving off.
u32 field(u32 id, u16 instance) {
    static const std::map<std::pair<u32, u16>, u32> kFields = {
        {{GEO_F_ZONE_SHAPE, 0}, 1},
        {{GEO_F_ZONE_VERTICES, 0}, 2},
        {{GEO_F_ZONE_FIRST_COUNT, 0}, 1},
        {{GEO_F_ZONE_SECOND_START, 0}, 1},
        {{GEO_F_ZONE_SECOND_COUNT, 0}, 1},
        {{GEO_F_VERTEX_X, 0}, static_cast<u32>(units(10.5))},
        {{GEO_F_VERTEX_Y, 0}, static_cast<u32>(units(48.5))},
        {{GEO_F_VERTEX_X, 1}, static_cast<u32>(units(11.5))},
        {{GEO_F_VERTEX_Y, 1}, static_cast<u32>(units(47.5))},
        {{GEO_F_ACTION_CODE, 0}, 17},
        {{GEO_F_ACTION_INDEX, 0}, ZONE_LINE},
        {{GEO_F_ACTION_CODE, 1}, 18},
        {{GEO_F_ACTION_INDEX, 1}, ZONE_LINE},
        {{GEO_F_THRESHOLD, 0}, 50},
    };
    const auto it = kFields.find({id, instance});
    return it == kFields.end() ? 0u : it->second;
}
u16 record_count(u32 id) {
    switch (id) {
    case GEO_F_ZONE_COUNT: return 1;
    case GEO_F_VERTEX_COUNT: return 2;
    case GEO_F_ACTION_COUNT: return 2;
    default: return 0;
    }
}
const GeoConfigReader kZones = {[] { return u8{1}; }, record_count, field};

// The same rectangle with more entry actions: the output line, a talk target (the home channel
// the radio is on, which the zone state reports while the switch is enabled) and an automatic request of
// record 0 (value 77), which waits for the target's hold and the channel's readiness.
constexpr u32 HOME_CHANNEL = 1;  // the default configuration's home channel
constexpr u32 CODE_OUTPUT_ON = 17, CODE_OUTPUT_OFF = 18, CODE_TARGET = 3, CODE_REQUEST = 13;
u32 action_field(u32 id, u16 instance) {
    static const std::map<std::pair<u32, u16>, u32> kFields = {
        {{GEO_F_ZONE_FIRST_COUNT, 0}, 3},
        {{GEO_F_ZONE_SECOND_START, 0}, 3},
        {{GEO_F_ACTION_CODE, 0}, CODE_OUTPUT_ON},
        {{GEO_F_ACTION_INDEX, 0}, ZONE_LINE},
        {{GEO_F_ACTION_CODE, 1}, CODE_TARGET},
        {{GEO_F_ACTION_INDEX, 1}, HOME_CHANNEL},
        {{GEO_F_ACTION_CODE, 2}, CODE_REQUEST},
        {{GEO_F_ACTION_INDEX, 2}, 0},
        {{GEO_F_ACTION_CODE, 3}, CODE_OUTPUT_OFF},
        {{GEO_F_ACTION_INDEX, 3}, ZONE_LINE},
        {{GEO_F_SWITCH_ENABLED, 0}, 1},
        {{GEO_F_REQUEST_HOLD, 0}, 2},  // a request waits up to 10 s
        {{0x1D000, 0}, 77},  // the request's value
    };
    const auto it = kFields.find({id, instance});
    return it == kFields.end() ? field(id, instance) : it->second;
}
u16 action_record_count(u32 id) {
    switch (id) {
    case GEO_F_ACTION_COUNT: return 4;
    case 0x12AFF: return 1;  // request records
    case 0x1D0FF: return 1;  // request values
    default: return record_count(id);
    }
}
const GeoConfigReader kZoneActions = {[] { return u8{1}; }, action_record_count, action_field};

// The scenario's configuration and how long it watches the actions (chosen before the boot).
const GeoConfigReader *g_reader = &kZones;
u32 g_watch_ms = 3000;

int scenario() {
    while (portmgr_ports_of_service(PERS_SVC_GPS).first == PORTMGR_NO_PORT) {
        kthread_delay(1);
    }
    post_call_to_task(TASK_PERS, [] {
        geo_tables_reset_for_tests();  // the zone count is read afresh from the zones given here
        geo_set_config_reader(g_reader);
        geo_switch_init();  // the PERS start read the database before this configuration
        geo_set_output_hook([](u32 line, u8 on) {
            (on != 0 ? shared()->outputs_on : shared()->outputs_off) += 1;
            ioline_post_output_request(line, on);
        });
    });
    static handled::History history({{TASK_PERS, 0x1435, 0x1436}});
    history.mark();
    // The configuration refresh as the user interface sends it at the start of operation.
    alignas(8) u8 m[12] = {};
    const TaskMessage head{sizeof m, CONFIG_REFRESH, MSG_KIND_INLINE};
    std::memcpy(m, &head, sizeof head);
    msg_send_copy(TASK_PERS, reinterpret_cast<TaskMessage *>(m));
    post_call_to_task(TASK_SISCM_LOW_LATENCY, [] { shared()->listening = 1; });
    // The replay arrives in host time; the radio's time runs on meanwhile.
    while (geo_position_valid_raw() == 0) {
        history.watch(KCLOCK_TICK_MS);
    }
    shared()->valid_seen = 1;
    // The evaluation of the first position and its actions (the action queue's steps).
    history.watch(g_watch_ms);
    static handled::Seen seen[64];
    const u32 n = history.publish(seen);
    for (const u16 id : handled::ids_of(seen, n, TASK_PERS)) {
        (id == 0x1436 ? shared()->zone_reports : shared()->requests) += 1;
    }
    post_call_to_task(TASK_PERS, [] {
        u16 zones[GEO_INSIDE_MAX] = {};
        shared()->inside_count = geo_inside_get(zones, GEO_INSIDE_MAX);
        shared()->inside_first = zones[0];
        shared()->entered = geo_last_update_for_tests().entered_n;
    });
    kthread_delay(1);
    feat_post_shutdown(FEAT_SHUTDOWN_RESTART);
    for (;;) {
        kthread_delay(100);
    }
}

// An NMEA sentence with its checksum.
std::string sentence(const std::string &body) {
    u8 x = 0;
    for (char c : body) {
        x = static_cast<u8>(x ^ static_cast<u8>(c));
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return "$" + body + tail;
}

sim::Boot boot_and_replay(sim::Board &board, u16 port) {
    std::memset(shared(), 0, sizeof(Shared));
    // One recording per test process: the scenarios may run side by side.
    const std::string recording =
        testing::TempDir() + "geo_replay_" + std::to_string(getpid()) + ".nmea";
    {
        std::ofstream out(recording, std::ios::binary);
        for (int s = 0; s < 5; ++s) {
            char t[8];
            std::snprintf(t, sizeof t, "12000%d", s);
            out << sentence(std::string("GPRMC,") + t +
                            ",A,4800.0000,N,01100.0000,E,000.0,000.0,090324,,")
                << sentence(std::string("GPGGA,") + t +
                            ",4800.0000,N,01100.0000,E,1,08,0.9,500.0,M,46.9,M,,");
        }
    }
    sim::Boot boot{};
    std::atomic<bool> booted{false};
    std::thread booter([&] {
        boot = board.boot(scenario);
        booted = true;
    });
    while (shared()->listening == 0 && !booted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string replay = "socat -u OPEN:" + recording + " TCP:127.0.0.1:" +
                               std::to_string(port) + ",retry=300,interval=0.1 2>&1";
    const int status = booted ? 0 : std::system(replay.c_str());
    booter.join();
    EXPECT_EQ(status, 0) << replay;
    std::remove(recording.c_str());
    return boot;
}

std::string nv_of(sim::Board &board, u32 item) {
    std::string image = board.state_dir() + "/flash.img";
    std::string n = std::to_string(item);
    std::string nv = "nv";
    std::string prog = "fsinspect";
    char *argv[] = {prog.data(), image.data(), nv.data(), n.data()};
    testing::internal::CaptureStdout();
    const int rc = fsinspect::run(4, argv);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    return out;
}

TEST(GeoBoot, PositionsEnterTheZoneTheRecordKeepsItAndARestartInsideDoesNotRepeatTheEntry) {
    const u16 port = free_tcp_port();
    sim::BoardOptions options;
    options.uarts[GPS_PORT_UNIT] = {UartFarKind::TCP, port};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);

    sim::Boot b = boot_and_replay(board, port);
    ASSERT_EQ(b.ended, sim::Ended::LOADER) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(shared()->valid_seen, 1u);
    EXPECT_EQ(shared()->entered, 1u);
    EXPECT_EQ(shared()->outputs_on, 1u) << "the entry action";
    EXPECT_EQ(shared()->outputs_off, 0u);
    EXPECT_EQ(shared()->inside_count, 1u);
    EXPECT_EQ(shared()->inside_first, 0u);
    // The 320-byte record: one remembered zone (zone 0 at 32, count 1 at 72).
    const std::string record = nv_of(board, GEO_NV_ITEM);
    const std::string prefix = "NV item 40 (320 bytes): ";
    ASSERT_EQ(record.rfind(prefix, 0), 0u) << record;
    EXPECT_EQ(record.substr(prefix.size() + 3 * 32, 5), "00 00") << record;
    EXPECT_EQ(record.substr(prefix.size() + 3 * 72, 5), "00 01") << record;

    b = boot_and_replay(board, port);
    ASSERT_EQ(b.ended, sim::Ended::LOADER) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(shared()->valid_seen, 1u);
    EXPECT_EQ(shared()->entered, 0u) << "a restart inside the zone repeated its entry";
    EXPECT_EQ(shared()->outputs_on, 1u) << "the zone's output line is restored";
    EXPECT_EQ(shared()->outputs_off, 0u);
    EXPECT_EQ(shared()->inside_count, 1u);
    EXPECT_EQ(shared()->inside_first, 0u);
}

// The entry's other actions in the booted radio: the talk target changes the zone state,
// which goes out as a zone report (0x1436), and the automatic request goes out (0x1435) once
// the target's hold is over and the home channel is ready.
TEST(GeoBoot, AnEntryReportsTheZoneAndSendsItsAutomaticRequest) {
    const u16 port = free_tcp_port();
    sim::BoardOptions options;
    options.uarts[GPS_PORT_UNIT] = {UartFarKind::TCP, port};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    g_reader = &kZoneActions;
    g_watch_ms = 8000;
    sim::Boot b = boot_and_replay(board, port);
    g_reader = &kZones;
    g_watch_ms = 3000;
    ASSERT_EQ(b.ended, sim::Ended::LOADER) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(shared()->entered, 1u);
    EXPECT_EQ(shared()->outputs_on, 1u) << "the output line";
    EXPECT_GE(shared()->zone_reports, 1u) << "0x1436";
    EXPECT_EQ(shared()->requests, 1u) << "0x1435 once";
}

}  // namespace
