// tests/sim/rip_netns_test.cpp: the default-route listener of the whole radio, in real time, in a
// network namespace the test makes (as root; skipped otherwise): a router on the host side of the
// TUN link, played by crafted datagrams (python3-scapy), announces the default route in the
// first entry and in the second; an unreachable metric is announced once; datagrams from a
// source port other than 520, from an address off the link, of version 2, requests and cut
// entries move nothing. The expiry in virtual time is the listener's unit test.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "radio_hw/plat_rip.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "tests/sim/hostlink_radio.h"
#include "tests/support/booted.h"

namespace {

using namespace hostlink;
using namespace std::chrono_literals;

constexpr u32 kMax = 16;
struct Heard {
    u32 count;
    u32 router[kMax];
    u32 metric[kMax];
    u32 listening;
};
Heard *heard() { return shared_page<Heard>(); }
Heard *const g_heard_at_start = heard();  // mapped before the boot forks

void observer(u32 router, u32 metric) {
    Heard *h = heard();
    if (h->count < kMax) {
        h->router[h->count] = router;
        h->metric[h->count] = metric;
        ++h->count;
    }
}

int listen_for_routes() {
    while (in_task(TASK_SISCM_LOW_LATENCY, [] { return plat_rip_state(); }) != 4) {
        kthread_delay(10);
    }
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        plat_rip_add_observer(observer);
        return 0u;
    });
    heard()->listening = 1;
    for (;;) {
        kthread_delay(100);
    }
}

// A datagram from the router's side of the link: scapy builds the IP and UDP heads, the RIP body
// is given as a Python bytes expression.
std::string send_rip(const std::string &body, const std::string &src = "10.77.0.1",
                     int sport = 520) {
    // The system's python3, which has the Debian packages (scapy) on its path.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return sh(python + " -c '\n"
              "import logging\n"
              "logging.getLogger(\"scapy.runtime\").setLevel(logging.ERROR)\n"
              "from scapy.all import IP, UDP, Raw, send\n"
              "import struct\n"
              "def entry(fam, addr, metric): return struct.pack(\">HHIIII\", fam, 0, addr, 0, 0, metric)\n"
              "send(IP(src=\"" + src + "\", dst=\"10.77.0.2\")/UDP(sport=" + std::to_string(sport) +
              ", dport=520)/Raw(load=" + body + "), verbose=False)\n'");
}

// Waits (real time, generously) until count observations were made.
bool heard_count(u32 count) {
    for (int i = 0; i < 300 && heard()->count < count; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    return heard()->count >= count;
}

TEST(RipNetns, RouterOnTheLinkGivesTheDefaultRouteAndStrangersAreNotHeard) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare -n";
    sh("ip link set lo up");
    *heard() = Heard{};
    RadioOverHostLink radio(sim::net::HostLinkMode::TUN, listen_for_routes);
    ASSERT_TRUE(coap_ping(address_of(0x0A4D0002, 5683), 0x5252, 60s))
        << "the radio never answered on the TUN interface\n" << sh("ip addr");
    for (int i = 0; i < 600 && heard()->listening == 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(heard_count(1));
    EXPECT_EQ(heard()->metric[0], 16u) << "nothing known at the start";

    const std::string head = "b\"\\x02\\x01\\x00\\x00\"";
    // Dropped: a source port other than 520, a source off the link, version 2, a request, an
    // entry cut short.
    send_rip(head + "+entry(2, 0, 1)", "10.77.0.1", 5200);
    send_rip(head + "+entry(2, 0, 1)", "10.9.9.9");
    send_rip("b\"\\x02\\x02\\x00\\x00\"+entry(2, 0, 1)");
    send_rip("b\"\\x01\\x01\\x00\\x00\"+entry(2, 0, 1)");
    send_rip(head + "+entry(2, 0, 1)[:-1]");
    // Heard: the default route first, then in the second entry, then unreachable.
    const std::string out = send_rip(head + "+entry(2, 0, 3)");
    ASSERT_TRUE(heard_count(2)) << out;
    send_rip(head + "+entry(2, 0x0A000000, 1)+entry(2, 0, 5)");
    ASSERT_TRUE(heard_count(3));
    send_rip(head + "+entry(2, 0, 16)");
    send_rip(head + "+entry(2, 0, 16)");
    ASSERT_TRUE(heard_count(4));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(heard()->count, 4u) << "the unreachable route announced once";
    for (u32 i = 1; i < 4; ++i) {
        EXPECT_EQ(heard()->router[i], 0x0A4D0001u) << i;
    }
    EXPECT_EQ(heard()->metric[1], 3u);
    EXPECT_EQ(heard()->metric[2], 5u);
    EXPECT_EQ(heard()->metric[3], 16u);
}

}  // namespace
