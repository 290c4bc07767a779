// tests/location/report_netns_test.cpp: the sentence route to the report server, with the whole
// radio under the supervisor in real time, its host link's TUN interface in a network namespace
// the test makes, and the report server script (tests/location/report_server.py) on the
// namespace's side at 10.77.0.1 port 4010 (the radio's socket on 4011). The radio queues a
// position reply each second while none waits (the host link reports no completion of a sent
// datagram, so each send ends at the sender's 10 s time-out and the next follows); the script
// checks that a report is the GGA and RMC sentences and then
// "$PP25", each with its NMEA checksum, that "$PP,XQ" from another address (10.77.0.9) moves no
// reply, and that "$PP,XQ" from the server's address brings the next reply to the port it came
// from. Needs root (skips otherwise).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "location/locrep_textroute.h"
#include "location/locrep_udp.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/location/netns_gps_board.h"
#include "tests/sim/hostlink_radio.h"
#include "tests/support/config_record.h"
#include "tests/support/netns.h"

namespace {

using namespace std::chrono_literals;

// The default configuration with record 0x45 for the sentence route: the GPS on the internal
// receiver, GGA and RMC in front of "$PP25" (format digit 1), UDP reporting to 10.77.0.1 port
// 4010 from the radio's port 4011.
std::string report_config() {
    std::string text = config_without_record(codeplug::default_text(), 1, 69);
    const std::string record =
        "record 69                       # GPS and the report sentences\n"
        "  fields 40\n"
        "  field 0 bits 32               # 0x14500: port id (2: the internal receiver)\n"
        "  fields 1-23 bits 8 count 1 length 1  # 0x14501-0x14517: unset, their fallbacks hold\n"
        "  field 24 bits 1               # 0x14518: GPS on\n"
        "  field 25 bits 32              # 0x14519: the default destination on SAP 48\n"
        "  field 26 bits 8 count 1 length 1\n"
        "  fields 27-29 bits 1           # 0x1451B-0x1451D: GGA, RMC, the long form\n"
        "  field 30 bits 8               # 0x1451E: the format digit\n"
        "  field 31 bits 1               # 0x1451F: reporting over UDP\n"
        "  field 32 bits 8 count 4       # 0x14520: the report server's address\n"
        "  fields 33-34 bits 16          # 0x14521, 0x14522: the server's port, the radio's port\n"
        "  field 35 bits 1               # 0x14523: mode-D sentences as the reply target\n"
        "  fields 36-39 bits 8 count 1 length 1\n"
        "  instance 0\n"
        "    0 = 2\n"
        "    24 = 1\n"
        "    25 = 0\n"
        "    27 = 1\n"
        "    28 = 1\n"
        "    29 = 0\n"
        "    30 = 1\n"
        "    31 = 1\n"
        "    32 = 10, 77, 0, 1\n"
        "    33 = 4010\n"
        "    34 = 4011\n"
        "    35 = 0\n\n";
    const size_t at = text.find("\ndatabase 2");
    const size_t line = text.rfind("\n# ---", at);
    text.insert(line + 1, record);
    return text;
}

void udp_done(u32 result) { locrep_queue_complete(result); }

// The radio's scenario: the sentence route to the report server comes up once the radio runs,
// then a position reply is queued each second while none waits.
int sentence_route() {
    kthread_delay(100);
    msg_post_call(TASK_PERS, [](void *) {
        locrep_text_route_up(1);
        (void)locrep_udp_open(TASK_PERS, nullptr, udp_done, locrep_receive_command);
        locrep_text_commands_enable(1);
    });
    for (;;) {
        kthread_delay(1000 / KCLOCK_TICK_MS);
        msg_post_call(TASK_PERS, [](void *) {
            if (locrep_queue_length() == 0) {
                locrep_queue_position_reply(0x77, 0, nullptr);
            }
        });
    }
}

TEST(ReportNetns, TheReportServerChecksTheSentencesAndOnlyItsOwnRedirect) {
    if (!netns::root()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    ASSERT_TRUE(netns::enter()) << "unshare -n";

    sim::Board board(netns_gps_board_options());
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(report_config())).ended,
              sim::Ended::RETURNED);
    std::thread runner([&board] { (void)board.boot(sentence_route); });

    // The link is up once the radio answers a CoAP ping at its address.
    const bool up = hostlink::coap_ping(hostlink::address_of(0x0A4D0002, 5683), 0x5253, 60s);
    std::string out;
    if (up) {
        ASSERT_TRUE(netns::add_peer_address("10.77.0.9")) << netns::sh("ip addr");
        netns::Tool server;
        ASSERT_TRUE(server.start({netns::python(), REPORT_SERVER_SCRIPT}));
        server.wait_line("PASS", 180'000);
        out = server.text();
        server.stop();
    }
    board.stop();
    runner.join();
    ASSERT_TRUE(up) << "the radio never answered a CoAP ping on the TUN interface\n"
                    << netns::sh("ip addr");
    EXPECT_NE(out.find("sentences valid: '$GPGGA,"), std::string::npos) << out;
    EXPECT_NE(out.find("a stranger's XQ moves nothing"), std::string::npos) << out;
    EXPECT_NE(out.find("the server's XQ brings the next reply to its port"), std::string::npos) << out;
    EXPECT_NE(out.find("PASS"), std::string::npos) << out;
}

}  // namespace
