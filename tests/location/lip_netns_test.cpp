// tests/location/lip_netns_test.cpp: the whole radio under the supervisor, in real time, with its
// host link's TUN interface in a network namespace the test makes, and the location server script
// (tests/location/lip_server.py) on the namespace's side of it at 10.77.0.1 port 4001. The script
// makes the radio register its application (granted for "2HOURS"), asks for an immediate
// position, sends a request from another address (10.77.0.9) whose answer goes to the configured
// server, sets up a periodic trigger of 5 s and reads three triggered reports, and is refused a
// one-shot trigger; it decodes every document the radio sends with lipexi and validates it with
// xmllint --schema against the project's schema. Needs root (skips otherwise).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "location/lip_service.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/location/lip_record.h"
#include "tests/location/netns_gps_board.h"
#include "tests/sim/hostlink_radio.h"
#include "tests/support/netns.h"

namespace {

using namespace std::chrono_literals;

// The radio's scenario: the location protocol client starts once the radio runs (the own
// address counts as usable: the host link stands for a bearer whose registration is valid).
int location_client() {
    kthread_delay(100);
    msg_post_call(TASK_PERS, [](void *) {
        lip_socket_set_services({.use_assigned_id = [] { return true; }});
        lip_service_enable(0);
        lip_client_start();
    });
    for (;;) {
        kthread_delay(100);
    }
}

TEST(LipNetns, TheLocationServerScriptRegistersAsksAndTriggersTheRadioOverItsHostLink) {
    if (!netns::root()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    ASSERT_TRUE(netns::enter()) << "unshare -n";

    sim::Board board(netns_gps_board_options());
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(lip_config())).ended,
              sim::Ended::RETURNED);
    std::thread runner([&board] { (void)board.boot(location_client); });

    // The link is up once the radio answers a CoAP ping at its address.
    const bool up = hostlink::coap_ping(hostlink::address_of(0x0A4D0002, 5683), 0x4C50, 60s);
    std::string out;
    if (up) {
        ASSERT_TRUE(netns::add_peer_address("10.77.0.9")) << netns::sh("ip addr");
        netns::Tool server;
        ASSERT_TRUE(server.start({netns::python(), LIP_SERVER_SCRIPT, "--lipexi", LIPEXI_PATH,
                                  "--schema", LIP_SCHEMA_PATH}));
        server.wait_line("PASS", 180'000);
        out = server.text();
        server.stop();
    }
    board.stop();
    runner.join();
    ASSERT_TRUE(up) << "the radio never answered a CoAP ping on the TUN interface\n"
                    << netns::sh("ip addr");
    EXPECT_NE(out.find("registration request valid"), std::string::npos) << out;
    EXPECT_NE(out.find("immediate report valid: lat 45.5 long 9.2"), std::string::npos) << out;
    EXPECT_NE(out.find("trigger accepted"), std::string::npos) << out;
    EXPECT_NE(out.find("triggered reports every 5 s"), std::string::npos) << out;
    EXPECT_NE(out.find("one-shot trigger not answered"), std::string::npos) << out;
    EXPECT_NE(out.find("a stranger's request answered to the server"), std::string::npos) << out;
    EXPECT_NE(out.find("PASS"), std::string::npos) << out;
}

}  // namespace
