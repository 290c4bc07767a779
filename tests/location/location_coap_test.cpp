// tests/location/location_coap_test.cpp: the location group of the whole radio under the
// supervisor, in real time, as an outside program sees it over the host link's relay on
// 127.0.0.1 with coap-client and protoc. The radio stands on its conventional P25 channel (the
// home network reporting in mode 1) and takes a fix from an RMC and a GGA sentence whose altitude
// is -0.5 m.
//   coap-client .../location/v0 | protoc --decode=pb_LocationInfo -> the position, the altitude
//     still negative
//   coap-client -m post .../location/v0 -> 2.01, and the report goes out on its route (route 2's
//     report client): the air log decodes an unconfirmed data packet on SAP 30 with the maker's
//     identifier
//   coap-client .../subscriptions/v0 -> 2.05
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "callctl/cp_task.h"
#include "location/gps_fix.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/home_sel.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/sim/hostlink_radio.h"
#include "tests/storage/fs_client_helpers.h"

namespace {

using namespace hostlink;
using namespace std::chrono_literals;

// A sentence with its checksum.
std::string nmea(const std::string &body) {
    u8 sum = 0;
    for (const char c : body) {
        sum = static_cast<u8>(sum ^ static_cast<u8>(c));
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

// The radio's scenario: on the P25 channel, the user's selection its entry, then the fix.
int fix_on_channel() {
    for (u32 i = 0; i < 600 && cp_get_state() != CP_STATE_P25; ++i) {
        kthread_delay(10);
    }
    kthread_delay(200);  // the conventional mode settles on the channel
    msg_post_call(TASK_PERS, [](void *) {
        static const std::string rmc =
            nmea("GPRMC,123456,A,4807.0380,N,01131.5210,E,012.5,084.4,090324,003.1,W");
        static const std::string gga =
            nmea("GPGGA,123456,4807.0380,N,01131.5210,E,1,08,0.9,-0.5,M,46.9,M,,");
        sreq_set_selected_entry(1);
        gps_process_sentence(GPS_KIND_RMC, rmc.c_str());
        gps_process_sentence(GPS_KIND_GGA, gga.c_str());
    });
    for (;;) {
        kthread_delay(100);
    }
}

constexpr const char *kReportPacket = "PDU packet fmt=15 an=0 io=0 sap=1E mfid=7E llid=1001";

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::string air_log(sim::Board &board) {
    return fsclient::get_host_file(board.state_dir() + "/air-log");
}

// The default configuration with the home network reporting in mode 1 and the reporting
// function on.
std::string report_config() {
    std::string cfg = codeplug::default_text();
    const std::string net1 = "    75 = 1                      # short messages\n";
    const size_t n = cfg.find(net1);
    const std::string off = "    17 = 0\n    24 = 0\n    25 = 0xFFFFFF\n";
    const size_t f = cfg.find(off);
    if (n == std::string::npos || f == std::string::npos) {
        ADD_FAILURE() << "the default configuration's records moved";
        return cfg;
    }
    cfg.replace(f, off.size(), "    17 = 1\n    24 = 0\n    25 = 0xFFFFFF\n");
    cfg.insert(cfg.find(net1) + net1.size(), "    84 = 1\n");
    return cfg;
}

TEST(LocationCoap, AnOutsideProgramReadsTheFixPostsAReportOnItsRouteAndListsSubscriptions) {
    const std::string client = "coap-client-notls";
    ASSERT_NE(sh("command -v " + client).find('/'), std::string::npos) << "libcoap3-bin";
    ASSERT_NE(sh("command -v protoc").find('/'), std::string::npos) << "protobuf-compiler";
    sim::BoardOptions o;
    o.clock = KClockMode::REAL_TIME;
    o.wall_limit_ms = 0;
    o.hostlink.mode = sim::net::HostLinkMode::RELAY;
    o.air_scenario = sim::air::default_scenario();
    auto board = std::make_unique<sim::Board>(o);
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(report_config())).ended,
              sim::Ended::RETURNED);
    std::thread runner([&board] { (void)board->boot(fix_on_channel); });
    const u16 port = board->hostlink()->coap_port();
    const bool up = coap_ping(address_of(INADDR_LOOPBACK, port), 0x4C4F, 60s);

    char dir[] = "/tmp/location-coap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = "coap://127.0.0.1:" + std::to_string(port);
    const std::string cfg = codeplug::default_path();
    const std::string proto = cfg.substr(0, cfg.rfind("/sim/codeplug/")) + "/api/proto";
    const std::string protoc = " -I " + proto + " " + proto + "/api_bodies.proto";
    const std::string body = std::string(dir) + "/location.bin";
    std::string decoded;
    std::string subscriptions;
    std::string posted;
    size_t before = 0;
    if (up) {
        // The position appears once the scenario's sentences are taken.
        for (int i = 0; i < 60 && decoded.find("latitude") == std::string::npos; ++i) {
            sh("rm -f " + body + "; " + client + " -B 5 -o " + body + " " + base + "/location/v0");
            decoded = sh("protoc --decode=pb_LocationInfo" + protoc + " < " + body);
            if (decoded.find("latitude") == std::string::npos) {
                std::this_thread::sleep_for(500ms);
            }
        }
        before = count_of(air_log(*board), kReportPacket);
        for (int i = 0; i < 20 && posted.find("2.01") == std::string::npos; ++i) {
            posted = sh(client + " -v 7 -m post -B 10 " + base + "/location/v0");
            if (posted.find("2.01") == std::string::npos) {
                std::this_thread::sleep_for(500ms);
            }
        }
        subscriptions = sh(client + " -v 7 -B 5 " + base + "/subscriptions/v0");
        // The report's service request, link control and transmitter: the packet in the air log.
        for (int i = 0; i < 100 && count_of(air_log(*board), kReportPacket) == before; ++i) {
            std::this_thread::sleep_for(100ms);
        }
    }
    board->stop();
    runner.join();
    ASSERT_TRUE(up) << "the radio never answered a CoAP ping through the relay";
    EXPECT_NE(decoded.find("latitude: 48.1173"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("longitude: 11.52535"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("altitude_m: -0.5"), std::string::npos) << decoded;
    EXPECT_NE(subscriptions.find("2.05"), std::string::npos) << subscriptions;
    EXPECT_NE(posted.find("2.01"), std::string::npos) << posted;
    const std::string log = air_log(*board);
    EXPECT_EQ(count_of(log, kReportPacket), before + 1)
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    sh(std::string("rm -rf ") + dir);
}

}  // namespace
