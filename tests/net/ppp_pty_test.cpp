// tests/net/ppp_pty_test.cpp: the whole radio under the supervisor in real time, its serial port 1
// on a host pseudo-terminal assigned to the PPP data service, and a tethered terminal on it that
// shares nothing with the radio's stack: the project's PPP peer (tests/net/ppp_peer.py, scapy's
// layers and its own negotiator) dials, negotiates LCP and IPCP and hands the radio's IP packets
// to a TUN interface in the network namespace the test makes (tests/support/netns.h). From that
// namespace ping and coap-client reach the radio over PPP, and the line's bytes become a capture
// (tests/net/hdlc_to_pcap.py) in which tshark checks every FCS and IP checksum.
//
// Tests that need the namespace skip when not root (CI runs as root).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "net/dclient.h"
#include "platform/hw/uart_model.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "sockets/ip_hooks.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/support/netns.h"
#include "ui/engine/ui_address.h"
#include "ui/engine/ui_head.h"

#ifndef PPP_TOOLS_DIR
#error "PPP_TOOLS_DIR names tests/net"
#endif

namespace {

using namespace std::chrono_literals;

constexpr u32 PORT = 1;       // serial port 1
constexpr unsigned UNIT = 0;  // serial port 1's UART unit on this board

// What the boot shares with the test.
struct Shared {
    char tty[64];        // serial port 1's pseudo-terminal
    u32 assigned;        // port 1 holds the PPP data service
    u32 state;           // the profile's state, kept current
    u32 ups;             // times the profile went up
    u32 downs;           // times an up profile left state 2
    char panel[UI_IPV4_TEXT_BYTES];  // the panel's text of the reported address
    u32 kind;            // the reported link result
    u32 echo_wanted;     // the test's echo flag (2: leave as configured)
    u32 echo_now;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

const PortClientOps kDataOps = {dclient_port_assigned, dclient_port_released, nullptr, nullptr};

int scenario() {
    Shared &s = *shared();
    const char *name = uart_model_pty_name(UNIT);
    std::strncpy(s.tty, name != nullptr ? name : "", sizeof s.tty - 1);
    wait_for([] { return db_is_open(1); }, 20'000);
    wait_for([] {
        return in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_initialised() ? 1u : 0u; }) != 0;
    }, 20'000);
    portmgr_post_release(PORT);
    portmgr_post_assign(PORT, DCLIENT_SERVICE, &kDataOps);
    wait_for([] {
        return in_task(TASK_SISCM_LOW_LATENCY, [] { return portmgr_port_service(PORT); }) ==
               DCLIENT_SERVICE;
    }, 5000);
    s.assigned = 1;
    u32 last = 0;
    for (;;) {
        s.state = in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_state(PORT); });
        if (s.state == DCLIENT_UP && last != DCLIENT_UP) {
            ++s.ups;
        } else if (s.state != DCLIENT_UP && last == DCLIENT_UP) {
            ++s.downs;
        }
        last = s.state;
        in_task(TASK_UIMMI_ENGINE, [] {
            ui_format_ipv4(ui_head_address_b(ui_current_head()), shared()->panel);
            shared()->kind = ui_head_address_kind(ui_current_head());
        });
        if (s.echo_wanted < 2) {
            in_task(TASK_SISCM_LOW_LATENCY, [] { net_set_ping_reply(static_cast<u8>(shared()->echo_wanted)); });
        }
        s.echo_now = in_task(TASK_SISCM_LOW_LATENCY, [] { return static_cast<u32>(net_ping_reply()); });
        kthread_delay(5);
    }
}

// The default configuration with the data clients on and LCP echo requests every second.
std::string configuration() {
    std::string text = codeplug::default_text();
    const size_t at = text.find("record 236");
    text.replace(text.find("    2 = 0\n", at), 10, "    2 = 1\n");
    text.replace(text.find("    11 = 0\n", at), 11, "    11 = 1\n");
    return text;
}

class RadioOnPty {
  public:
    RadioOnPty() {
        std::memset(shared(), 0, sizeof(Shared));
        shared()->echo_wanted = 2;
        sim::BoardOptions o;
        o.uarts[UNIT] = {UartFarKind::PTY, 0, false, "serial port 1"};
        o.clock = KClockMode::REAL_TIME;
        o.wall_limit_ms = 0;
        board_ = std::make_unique<sim::Board>(o);
        EXPECT_EQ(codeplug::program(*board_, codeplug::images_of(configuration())).ended,
                  sim::Ended::RETURNED);
        runner_ = std::thread([this] { board_->boot(scenario); });
    }
    ~RadioOnPty() {
        board_->stop();
        runner_.join();
    }
    // Waits (safety limit only) until cond holds on the shared page.
    template <typename Cond>
    static bool until(Cond cond, std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!cond(*shared())) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

  private:
    std::unique_ptr<sim::Board> board_;
    std::thread runner_;
};

std::string tool(const char *name) { return std::string(PPP_TOOLS_DIR) + "/" + name; }

std::vector<std::string> peer_command(const std::string &tty, const std::string &capture) {
    return {netns::python(), tool("ppp_peer.py"), tty,      "--dial",    "AT",
            "--dial",        "ATDT123",          "--capture", capture};
}

TEST(PppPty, TheProjectPeerDialsNegotiatesAndReachesTheRadioOverPpp) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    char dir[] = "/tmp/ppp-pty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string capture = std::string(dir) + "/line.bin";
    RadioOnPty radio;
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.assigned != 0; }))
        << "serial port 1 never held the PPP data service";
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_OPENING; }));
    const std::string tty = shared()->tty;

    netns::Tool peer;
    ASSERT_TRUE(peer.start(peer_command(tty, capture)));
    ASSERT_TRUE(peer.wait_line("dial answered 'OK\\r'")) << peer.text();
    ASSERT_TRUE(peer.wait_line("dial answered 'CONNECT 4800\\r'")) << peer.text();
    ASSERT_TRUE(peer.wait_line("ipcp opened local 10.77.0.1 remote 10.77.0.2")) << peer.text();
    ASSERT_TRUE(peer.wait_line("tun pppt0 up")) << peer.text();
    EXPECT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_UP; }));
    // The address report (0x1CF7) gives the head result 1 and, as its second address, the
    // configured peer address (field 0x1EC04); the panel's text of it ends in its blank.
    EXPECT_TRUE(RadioOnPty::until(
        [](const Shared &s) { return s.kind == 1 && std::string(s.panel) == "10.77.0.1 "; }, 10s))
        << shared()->kind << " '" << shared()->panel << "'";
    // The radio's LCP echo requests, once a second (field 0x1EC0B).
    EXPECT_TRUE(peer.wait_line("echo-request from radio")) << peer.text();

    // Ping over PPP while the echo flag is on, none while it is off.
    const std::string ping = netns::sh("ping -c 2 -W 5 10.77.0.2");
    EXPECT_NE(ping.find("2 received"), std::string::npos) << ping;
    shared()->echo_wanted = 0;
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.echo_now == 0; }));
    const std::string refused = netns::sh("ping -c 2 -W 2 10.77.0.2");
    EXPECT_NE(refused.find(" 0 received"), std::string::npos) << refused;
    shared()->echo_wanted = 1;
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.echo_now == 1; }));

    // The application interface answers CoAP over PPP.
    const std::string coap = netns::sh("coap-client-notls -v 7 -B 10 coap://10.77.0.2/nope");
    EXPECT_NE(coap.find("4.04"), std::string::npos) << coap;

    // The terminal goes away without a word: the radio's echo requests go unanswered, the link
    // goes down and the profile listens again on the same assignment; a second dial brings it up
    // with the same addresses.
    peer.stop(SIGKILL);
    EXPECT_TRUE(RadioOnPty::until([](const Shared &s) { return s.downs == 1; })) << shared()->state;
    EXPECT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_OPENING; }));
    netns::Tool again;
    ASSERT_TRUE(again.start(peer_command(tty, capture)));
    EXPECT_TRUE(again.wait_line("dial answered 'CONNECT 4800\\r'")) << again.text();
    EXPECT_TRUE(again.wait_line("ipcp opened local 10.77.0.1 remote 10.77.0.2")) << again.text();
    EXPECT_TRUE(again.wait_line("tun pppt0 up")) << again.text();
    EXPECT_TRUE(RadioOnPty::until([](const Shared &s) { return s.ups == 2; }));
    const std::string ping2 = netns::sh("ping -c 1 -W 5 10.77.0.2");
    EXPECT_NE(ping2.find("1 received"), std::string::npos) << ping2;
    again.stop();

    // The line's bytes as a capture: tshark finds LCP, IPCP, the pings and CoAP, and every FCS,
    // IP, UDP and ICMP checksum right.
    const std::string pcap = std::string(dir) + "/line.pcap";
    const std::string converted =
        netns::sh(netns::python() + " " + tool("hdlc_to_pcap.py") + " " + capture + " " + pcap);
    EXPECT_NE(converted.find(" frames"), std::string::npos) << converted;
    const std::string checks = " -o ppp.fcs_type:16-Bit -o ip.check_checksum:TRUE"
                               " -o udp.check_checksum:TRUE -o tcp.check_checksum:TRUE ";
    const std::string bad = netns::sh("tshark -r " + pcap + checks +
                                      "-Y '_ws.expert.group == \"Checksum\"' 2>&1 | grep -v '^Running as'");
    EXPECT_EQ(bad, "") << bad;
    const std::string all = netns::sh("tshark -r " + pcap + checks + " -V");
    for (const char *want : {"Configuration Request", "Configuration Ack", "Echo Request",
                             "Echo (ping) request", "Echo (ping) reply",
                             "Constrained Application Protocol",
                             "[FCS Status: Good]", "[Header checksum status: Good]"}) {
        EXPECT_NE(all.find(want), std::string::npos) << want << "\n" << all;
    }
    netns::sh(std::string("rm -rf ") + dir);
}

}  // namespace

namespace {

// A terminal program's side of the line: socat makes a pseudo-terminal pair and joins its far
// side to serial port 1's, as a person's dial-up software would find it.
struct DialLine {
    std::string dir;
    std::string modem;
    netns::Tool socat;

    bool open(const std::string &tty) {
        char d[] = "/tmp/ppp-dial-XXXXXX";
        if (mkdtemp(d) == nullptr) {
            return false;
        }
        dir = d;
        modem = dir + "/modem";
        if (!socat.start({"socat", "-d", "-d", "PTY,link=" + modem + ",raw,echo=0",
                          "FILE:" + tty + ",raw,echo=0"})) {
            return false;
        }
        return socat.wait_line("starting data transfer loop");
    }
    // chat's log and its exit status ("rc=N").
    std::string chat(const std::string &script) {
        return netns::sh("chat -s -v -t 10 " + script + " <" + modem + " >" + modem +
                         "; echo rc=$?");
    }
    ~DialLine() {
        socat.stop();
        netns::sh("rm -rf " + dir);
    }
};

}  // namespace

// chat (Debian's ppp) runs the dial script of a terminal's dial-up software over a pseudo-terminal
// pair: a 43-byte line draws no answer, "AT" gives "OK", a dial "CONNECT 4800"; after the
// CONNECT further AT lines get no answer while each "CLIENT" still gets "CLIENTSERVER".
TEST(PppPty, ChatDialsOverASocatPseudoTerminalPair) {
    if (netns::sh("command -v chat").find('/') == std::string::npos) {
        GTEST_FAIL() << "no chat (Debian's ppp, scripts/debian-packages)";
    }
    RadioOnPty radio;
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_OPENING; }));
    DialLine line;
    ASSERT_TRUE(line.open(shared()->tty)) << line.socat.text();

    // ABORT OK: an answer to the full line would end the script before CLIENTSERVER comes.
    const std::string overlong = line.chat(
        "ABORT OK '' 'AT" + std::string(41, 'x') + "\\rCLIENT\\c' CLIENTSERVER");
    EXPECT_NE(overlong.find("rc=0"), std::string::npos) << overlong;

    const std::string dial = line.chat("'' AT OK ATDT123 'CONNECT 4800'");
    EXPECT_NE(dial.find("rc=0"), std::string::npos) << dial;

    const std::string after = line.chat(
        "ABORT OK ABORT CONNECT '' 'AT\\rATDT1\\rCLIENT\\c' CLIENTSERVER 'CLIENT\\c' CLIENTSERVER");
    EXPECT_NE(after.find("rc=0"), std::string::npos) << after;
    EXPECT_EQ(shared()->state, DCLIENT_OPENING);
}
