// A tethered terminal reaches the far network through the trunked data channel, end to end in real
// time: the whole radio among the air's trunked sites, packet data on its trunked network with the
// forwarding profile 1 (address translation on the SNDCP bearer's link), its serial port 1 on a
// host pseudo-terminal assigned to the PPP data service. The terminal dials with chat ("AT",
// "ATDT123", "CONNECT 4800"), then the project's PPP peer (tests/net/ppp_peer.py) takes the line
// over, negotiates LCP and IPCP (the terminal 192.168.0.2) and hands the terminal's packets to its
// TUN interface; the radio selects its
// trunked channel, registers, and its SNDCP bearer gets the context address 10.0.0.1 from the
// air's SNDCP network side, whose far network is a TUN interface holding the far host 10.1.1.1.
// The terminal's ping and a UDP exchange with the far host cross PPP, the radio's translation,
// SNDCP and the trunked data channel; the far host sees the radio's context address.
// Both ends live in the test's one network namespace: policy rules send what the terminal's and
// the far host's addresses send across the radio (as in ppp_pty_test's translation test).
// Needs root for the namespace and the TUN interfaces: skips otherwise (CI runs as root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "net/dclient.h"
#include "net/dport.h"
#include "platform/hw/uart_model.h"
#include "ports/portmgr.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/air/sndcp_net.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/net/ppp_radio.h"
#include "tests/support/netns.h"
#include "tests/support/trunk_boot.h"

#ifndef PPP_TOOLS_DIR
#error "PPP_TOOLS_DIR names tests/net"
#endif

namespace {

using namespace std::chrono_literals;

struct Shared {
    char tty[64];
    u32 step;       // how far the radio's side came (0 on the way; 100 and up: failed there)
    u32 ppp_state;  // the PPP profile's state, kept current
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int g_tun = -1;  // the far network's TUN interface, opened before the boot (the child inherits it)

int radio_side(void) {
    Shared &s = *shared();
    const char *name = uart_model_pty_name(pppradio::UNIT);
    std::strncpy(s.tty, name != nullptr ? name : "", sizeof s.tty - 1);
    if (!boot_settled()) {
        s.step = 101;
        return 1;
    }
    for (u32 i = 0; i < 3; ++i) {
        if (!air("site data " + std::to_string(i) + " on")) {
            s.step = 102;
            return 2;
        }
    }
    if (!air("sndcp accept addr 10.0.0.1")) {
        s.step = 103;
        return 3;
    }
    sim::air::sndcp_net_set_tun(g_tun, 1001, 1);
    wait_for(
        [] {
            return in_task(TASK_SISCM_LOW_LATENCY,
                           [] { return dclient_initialised() ? 1u : 0u; }) != 0;
        },
        20'000);
    portmgr_post_release(pppradio::PORT);
    portmgr_post_assign(pppradio::PORT, DCLIENT_SERVICE, &pppradio::kDataOps);
    if (!affiliate_through_selection()) {
        s.step = 104;
        return 4;
    }
    if (!wait_for(
            [] {
                return in_task(TASK_PERS, [] {
                    return dport_state() == DPORT_CONNECTED && dport_mode() == DPORT_MODE_TRUNKED;
                });
            },
            60'000)) {
        s.step = 105;
        return 5;
    }
    s.step = 1;  // the SNDCP bearer is up
    for (;;) {
        s.ppp_state = in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_state(pppradio::PORT); });
        kthread_delay(5);
    }
}

// The default configuration with the PPP data clients on (the radio 10.0.0.5, the terminal
// 192.168.0.2 on the link), packet data on the trunked network and its forwarding profile 1.
std::string configuration() {
    std::string text = codeplug::default_text();
    const auto change = [&text](size_t from, const std::string &was, const std::string &now) {
        const size_t at = text.find(was, from);
        if (at != std::string::npos) {
            text.replace(at, was.size(), now);
        }
    };
    const size_t link = text.find("record 236");
    change(link, "    2 = 0\n", "    2 = 1\n");
    change(link, "    3 = 10, 77, 0, 2\n", "    3 = 10, 0, 0, 5\n");
    change(link, "    4 = 10, 77, 0, 1\n", "    4 = 192, 168, 0, 2\n");
    const std::string last = "    25 = 2000\n";
    change(0, last, last + "    42 = 1\n    53 = 1\n");
    return text;
}

template <typename Cond>
bool until(Cond cond, std::chrono::milliseconds limit = 90s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond(*shared())) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string tool(const char *name) { return std::string(PPP_TOOLS_DIR) + "/" + name; }

}  // namespace

TEST(SndcpPppBoot, ATerminalOnPppReachesTheFarNetworkThroughSndcp) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    std::memset(shared(), 0, sizeof(Shared));
    netns::sh("sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1");
    g_tun = netns::open_tun("far0");
    ASSERT_GE(g_tun, 0) << "/dev/net/tun";
    const std::string terminal = "192.168.0.2", far = "10.1.1.1";
    netns::sh("ip addr add " + far + " peer 10.0.0.1 dev far0 && ip link set far0 up");

    sim::BoardOptions o;
    o.uarts[pppradio::UNIT] = {UartFarKind::PTY, 0, false, "serial port 1"};
    o.clock = KClockMode::REAL_TIME;
    o.wall_limit_ms = 0;
    o.air_scenario = sim::air::scenario_dir() + "/trunk_sites.air";
    auto board = std::make_unique<sim::Board>(o);
    ASSERT_EQ(codeplug::program(*board, codeplug::images_of(configuration())).ended,
              sim::Ended::RETURNED);
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        board->boot(radio_side);
        ended = true;
    });
    struct Stop {
        sim::Board &b;
        std::thread &t;
        ~Stop() {
            b.stop();
            t.join();
        }
    } stop{*board, runner};

    ASSERT_TRUE(until([](const Shared &s) { return s.step != 0; })) << "the radio's side hung";
    ASSERT_EQ(shared()->step, 1u) << "the SNDCP bearer never came up";
    ASSERT_TRUE(until([](const Shared &s) { return s.ppp_state == DCLIENT_OPENING; }));

    // chat dials on the terminal's line; the PPP peer takes the connected line over.
    const std::string tty = shared()->tty;
    const std::string dial = netns::sh("exec 3<>" + tty + "; stty -F " + tty +
                                       " raw -echo; chat -t 20 '' AT OK ATDT123 'CONNECT 4800' "
                                       "<&3 >&3 && echo dialled");
    ASSERT_NE(dial.find("dialled"), std::string::npos) << dial;
    netns::Tool peer;
    ASSERT_TRUE(peer.start({netns::python(), tool("ppp_peer.py"), tty}));
    ASSERT_TRUE(peer.wait_line("ipcp opened local 192.168.0.2 remote 10.0.0.5")) << peer.text();
    ASSERT_TRUE(peer.wait_line("tun pppt0 up")) << peer.text();

    const std::string routing = netns::sh(
        "for i in all default pppt0 far0; do sysctl -qw net.ipv4.conf.$i.rp_filter=0; done; "
        "sysctl -qw net.ipv4.conf.pppt0.accept_local=1 net.ipv4.conf.far0.accept_local=1; "
        "ip rule add pref 10 iif lo from " +
        terminal +
        " lookup 20 && "
        "ip route add default dev pppt0 table 20 && "
        "ip rule add pref 11 iif lo from " +
        far +
        " lookup 21 && "
        "ip route add default dev far0 table 21 && "
        "ip rule add pref 100 lookup local && ip rule del pref 0 && echo routed");
    ASSERT_NE(routing.find("routed"), std::string::npos) << routing;

    netns::Tool capture;
    ASSERT_TRUE(capture.start({"tshark", "-l", "-n", "-i", "far0", "-T", "fields", "-e", "ip.src",
                               "-e", "ip.dst", "-e", "ip.proto"}));
    ASSERT_TRUE(capture.wait_line("Capture started")) << capture.text();

    // The terminal's ping: the far host sees the radio's context address, the terminal the answer.
    const std::string ping = netns::sh("ping -n -c 2 -W 20 -I " + terminal + " " + far);
    EXPECT_NE(ping.find("2 received"), std::string::npos) << ping;
    EXPECT_TRUE(capture.wait_line("10.0.0.1\t10.1.1.1\t1", 10'000)) << capture.text();

    // A UDP exchange with the far host's echo service.
    netns::Tool echo;
    ASSERT_TRUE(echo.start({netns::python(), tool("nat_hosts.py"), "udp-echo", far, "7"}));
    ASSERT_TRUE(echo.wait_line("ready")) << echo.text();
    const std::string udp =
        netns::sh("echo hello | nc -u -W 1 -w 20 -s " + terminal + " -p 5000 " + far + " 7");
    EXPECT_NE(udp.find("hello"), std::string::npos) << udp;
    EXPECT_TRUE(echo.wait_line("udp from 10.0.0.1:")) << echo.text();
    EXPECT_EQ(shared()->ppp_state, static_cast<u32>(DCLIENT_UP));
    EXPECT_FALSE(ended) << "the radio stopped on its own";
}
