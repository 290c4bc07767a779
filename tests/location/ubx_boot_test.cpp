// tests/location/ubx_boot_test.cpp: the booted radio with the GPS receiver's model (generation
// 2, 38,400 baud) on serial port 2, the internal receiver's port, which starts at 9,600 baud. The
// UBX layer polls MON-VER on the port; unheard at 9,600, it polls again at rate code 8 after
// 1,000 ms; the receiver answers at 38,400 with its hardware version and the radio knows
// generation 2 and keeps it in NV item 48. An ephemeris poll gets an answer for
// satellite 0, which the radio ignores with an event and goes on. ubxtool decodes the capture of
// the serial line.
//
// The receiver's power switch belongs to the receiver control; the model is powered throughout.
#include <sys/mman.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "location/gps_assist.h"
#include "location/ubx.h"
#include "platform/hw/gpsrx_model.h"
#include "platform/kernel/kernel.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/pers_ports.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/location/gps_record.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

struct Shared {
    u32 generation;
    u32 found_after_ms;              // from the first poll to the known generation
    u32 unheard_bytes;               // bytes the receiver got at another rate than its own
    u32 rate_code;                   // the port's rate code then
    u32 satellite_event;             // the answer for satellite 0 was recorded
    u32 generation_after;            // still known after the bad answer (no restart)
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

PortHandle *g_port;

int scenario() {
    u32 port = PORTMGR_NO_PORT;
    while ((port = portmgr_ports_of_service(PERS_SVC_GPS).first) == PORTMGR_NO_PORT) {
        kthread_delay(1);
    }
    g_port = portmgr_port_handle(port);
    const u64 polled_ms = sys_time_ms();
    post_call_to_task(TASK_PERS, [] { ubx_attach_port(g_port); });
    for (int i = 0; i < 3000 / static_cast<int>(KCLOCK_TICK_MS) && ubx_generation() == 0; ++i) {
        kthread_delay(1);
    }
    shared()->generation = ubx_generation();
    shared()->found_after_ms = static_cast<u32>(sys_time_ms() - polled_ms);
    shared()->unheard_bytes = gpsrx_model_stats().wrong_rate_bytes;
    PortConfig config{};
    port_get_config(g_port, &config);
    shared()->rate_code = config.baud_code;
    evlog_test_clear();
    post_call_to_task(TASK_PERS, [] { ubx_poll_aid_eph(g_port, 1); });
    for (int i = 0; i < 2000 / static_cast<int>(KCLOCK_TICK_MS) &&
                    !evlog_test_seen(GPS_ASSIST_EVLOG_SATELLITE);
         ++i) {
        kthread_delay(1);
    }
    shared()->satellite_event = evlog_test_seen(GPS_ASSIST_EVLOG_SATELLITE) ? 1 : 0;
    kthread_delay(500 / KCLOCK_TICK_MS);
    shared()->generation_after = ubx_generation();
    return 0;
}

std::string run_capture(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        pclose(p);
    }
    return out;
}

TEST(UbxBoot, AGenerationTwoReceiverIsFoundAndASatelliteZeroAnswerIsIgnored) {
    sim::BoardOptions options;
    options.gps_receiver = true;
    options.gps_options.generation = 2;
    options.gps_options.ephemeris_sv = 0;
    options.gps_options.powered = [] { return true; };
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(gps_record_config())).ended,
              sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));

    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, 0u);
    EXPECT_EQ(shared()->generation, 2u);
    // The fall-back: the first poll went out at 9,600 unheard, the second at 38,400.
    EXPECT_GE(shared()->found_after_ms, 1000u);
    EXPECT_GT(shared()->unheard_bytes, 0u);
    EXPECT_EQ(shared()->rate_code, UBX_BAUD_CODE_38400);
    EXPECT_EQ(shared()->satellite_event, 1u);
    EXPECT_EQ(shared()->generation_after, 2u);

    // The generation on flash (host flash inspector).
    std::string image = board.state_dir() + "/flash.img";
    std::string item = "48", nv = "nv", prog = "fsinspect";
    char *argv[] = {prog.data(), image.data(), nv.data(), item.data()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsinspect::run(4, argv), 0);
    const std::string nv48 = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nv48.rfind("NV item 48 (", 0), 0u) << nv48;

    // The line's UBX frames as ubxtool reads them: the version poll and answer, the ephemeris
    // poll and its answer for satellite 0.
    const std::string decoded =
        run_capture("ubxtool -f " + board.state_dir() + "/gps.ubx -v 2 2>&1");
    for (const char *want : {"UBX-MON-VER", "hwVersion 000A0000", "UBX-AID-EPH"}) {
        EXPECT_NE(decoded.find(want), std::string::npos) << want << "\n" << decoded;
    }
}

}  // namespace
