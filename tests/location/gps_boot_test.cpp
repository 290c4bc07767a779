// tests/location/gps_boot_test.cpp: the radio programmed with the default configuration, booted
// under the supervisor with serial port 2 (the GPS receiver's port) on a TCP port of 127.0.0.1,
// and socat replaying an NMEA recording into it: the RMC and the GGA of one second become one
// valid fix with both parts, and 2,001 ms after the last sentence the fix reads stale.
//
// The replay starts once the radio listens: the GPS service's start (after the internal
// receiver's power cycle) drops whatever the port held before (a receiver's stale burst), so a
// recording played while the radio is still starting (as on a slow host) would be lost and never
// become a fix.
//
// Host-side time limits are only a safety net against a hung boot; nothing is asserted on them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "location/gps_fix.h"
#include "location/gps_port.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "services/pers_ports.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/free_port.h"

namespace {

constexpr unsigned GPS_PORT_UNIT = 1;  // serial port 2 is UART unit 1


struct Shared {
    u32 listening;      // the GPS service holds its port
    u32 valid;          // a valid fix was seen
    GpsFix fix;         // the first valid fix
    u32 later_result;   // gps_get_current_fix 2,001 ms after the last sentence
    u32 later_status;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_shared_at_start = shared();

int wait_for_the_fix() {
    // The GPS service's attach power-cycles the internal receiver (400 ms) before the port starts
    // and drops what it held: the replay waits until the port listens.
    while (portmgr_ports_of_service(PERS_SVC_GPS).first == PORTMGR_NO_PORT ||
           gps_port_listening() == 0) {
        kthread_delay(1);
    }
    shared()->listening = 1;
    // The replay arrives in host time, however slow the host; the radio's time runs on meanwhile
    // (the supervisor's wall-clock limit ends a boot that never gets it).
    for (;;) {
        GpsFix f;
        if (gps_get_current_fix(&f) == 1 && f.rmc_present != 0 && f.gga_present != 0) {
            shared()->valid = 1;
            shared()->fix = f;
            kthread_delay((GPS_FIX_MAX_AGE_MS + 1) / KCLOCK_TICK_MS + 1);
            GpsFix later;
            shared()->later_result = gps_get_current_fix(&later);
            shared()->later_status = later.status;
            return 0;
        }
        kthread_delay(1);
    }
}

TEST(GpsBoot, SocatReplaysNmeaIntoSerialPortTwoAndTheRadioHoldsTheFix) {
    const u16 port = free_tcp_port();
    sim::BoardOptions options;
    options.uarts[GPS_PORT_UNIT] = {UartFarKind::TCP, port};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    std::memset(shared(), 0, sizeof(Shared));

    const std::string recording = testing::TempDir() + "gps_replay.nmea";
    {
        std::ofstream out(recording, std::ios::binary);
        // The RMC and GGA of 12:34:56 (checksums from the recording's receiver).
        out << "$GPRMC,123456,A,4807.0380,N,01131.5210,E,012.5,084.4,090324,003.1,W*67\r\n"
            << "$GPGGA,123456,4807.0380,N,01131.5210,E,1,08,0.9,545.4,M,46.9,M,,*4B\r\n";
    }
    sim::Boot boot{};
    std::atomic<bool> booted{false};
    std::thread booter([&] {
        boot = board.boot(wait_for_the_fix);
        booted = true;
    });
    while (shared()->listening == 0 && !booted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string replay = "socat -u OPEN:" + recording + " TCP:127.0.0.1:" +
                               std::to_string(port) + ",retry=300,interval=0.1 2>&1";
    const int status = std::system(replay.c_str());
    booter.join();
    EXPECT_EQ(status, 0) << replay;
    EXPECT_EQ(shared()->listening, 1u);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED);
    ASSERT_EQ(boot.code, 0u) << "no valid fix with both parts";
    const Shared &s = *shared();
    EXPECT_EQ(s.fix.status, u32{GPS_STATUS_VALID});
    EXPECT_EQ(s.fix.lat_degrees, 48);
    EXPECT_EQ(s.fix.lon_fraction, 5210);
    EXPECT_EQ(s.fix.speed.whole, 12);
    EXPECT_EQ(s.fix.altitude.whole, 545);
    EXPECT_EQ(s.later_result, 0u);
    EXPECT_EQ(s.later_status, u32{GPS_STATUS_STALE});
    std::remove(recording.c_str());
}

}  // namespace
