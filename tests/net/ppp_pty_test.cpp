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

#include "tests/net/ppp_radio.h"

#ifndef PPP_TOOLS_DIR
#error "PPP_TOOLS_DIR names tests/net"
#endif

namespace {

using namespace pppradio;

std::string tool(const char *name) { return std::string(PPP_TOOLS_DIR) + "/" + name; }

std::vector<std::string> peer_command(const std::string &tty, const std::string &capture) {
    return pppradio::peer_command(PPP_TOOLS_DIR, tty, capture);
}

TEST(PppPty, TheProjectPeerDialsNegotiatesAndReachesTheRadioOverPpp) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    char dir[] = "/tmp/ppp-pty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string capture = std::string(dir) + "/line.bin";
    RadioOnPty radio;
    ASSERT_TRUE(radio.programmed());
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
    // A whole 1,500-byte datagram each way: its frame (with escapes near 2 KB) is longer than the
    // serial port's ring, which takes a write whole or not at all; and the link carries on.
    const std::string full = netns::sh("ping -c 2 -W 5 -M do -s 1472 10.77.0.2");
    EXPECT_NE(full.find("2 received"), std::string::npos) << full;
    const std::string after_full = netns::sh("ping -c 1 -W 5 10.77.0.2");
    EXPECT_NE(after_full.find("1 received"), std::string::npos) << after_full;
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
    EXPECT_FALSE(radio.ended());
    netns::sh(std::string("rm -rf ") + dir);
}

// The terminal on PPP reaches a host behind the host link through the radio's translation, all
// in the test's one network namespace. The radio's address is 10.0.0.5 on both links (field
// 0x1EC03), the terminal gets 192.168.0.2 (field 0x1EC04) over PPP, and the host link, playing
// the packet-data link, translates (ppp_radio.h, namespace outside). The namespace holds both
// ends: the terminal's 192.168.0.2 on the PPP peer's TUN interface and the far host 10.1.1.1 on
// its dummy interface, so its routing sends what each of them sends across the radio (policy
// rules ahead of the local table, and local source addresses accepted from the two TUN
// interfaces); tshark captures both interfaces.
TEST(PppPty, ATerminalOnPppReachesAHostOnTheHostLinkThroughTheTranslation) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    char dir[] = "/tmp/ppp-nat-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    RadioOnPty radio(false, "", "", true);
    ASSERT_TRUE(radio.programmed());
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.outside_ready != 0; }));
    ASSERT_EQ(shared()->outside_ready, 1u) << "translation on the host link";
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_OPENING; }));
    netns::Tool peer;
    ASSERT_TRUE(peer.start(peer_command(shared()->tty, "")));
    ASSERT_TRUE(peer.wait_line("ipcp opened local 192.168.0.2 remote 10.0.0.5")) << peer.text();
    ASSERT_TRUE(peer.wait_line("tun pppt0 up")) << peer.text();

    const std::string terminal = "192.168.0.2", far = "10.1.1.1", radio_ip = "10.0.0.5";
    ASSERT_TRUE(netns::add_peer_address(far));
    const std::string routing = netns::sh(
        "for i in all default pppt0 radio0; do sysctl -qw net.ipv4.conf.$i.rp_filter=0; done; "
        "sysctl -qw net.ipv4.conf.pppt0.accept_local=1 net.ipv4.conf.radio0.accept_local=1; "
        "ip rule add pref 10 iif lo from " + terminal + " lookup 20 && "
        "ip route add default dev pppt0 table 20 && "
        "ip rule add pref 11 iif lo from " + far + " lookup 21 && "
        "ip route add default dev radio0 table 21 && "
        "ip rule add pref 100 lookup local && ip rule del pref 0 && echo routed");
    ASSERT_NE(routing.find("routed"), std::string::npos) << routing;

    const std::string pcap = std::string(dir) + "/links.pcapng";
    netns::Tool capture;
    ASSERT_TRUE(capture.start({"tshark", "-l", "-P", "-i", "pppt0", "-i", "radio0", "-w", pcap}));
    ASSERT_TRUE(capture.wait_line("Capturing on")) << capture.text();
    netns::Tool echo, answer;
    ASSERT_TRUE(echo.start({netns::python(), tool("nat_hosts.py"), "udp-echo", far, "7"}));
    ASSERT_TRUE(answer.start({netns::python(), tool("nat_hosts.py"), "tcp-answer", terminal, "8080"}));
    ASSERT_TRUE(echo.wait_line("ready") && answer.wait_line("ready"));

    // UDP 192.168.0.2:5000 to 10.1.1.1:7 leaves as 10.0.0.5:49152 (the first dynamic entry) and
    // the answer comes back to the terminal's port.
    const std::string udp =
        netns::sh("echo hello | nc -u -W 1 -w 10 -s " + terminal + " -p 5000 " + far + " 7");
    EXPECT_NE(udp.find("hello"), std::string::npos) << udp;
    EXPECT_TRUE(echo.wait_line("udp from 10.0.0.5:49152 hello")) << echo.text();

    // The static rule: TCP to port 80 of the radio's address reaches the terminal's 8080 from
    // the far host, and the answer leaves as port 80.
    const std::string tcp =
        netns::sh("echo hi | nc -N -w 10 -s " + far + " " + radio_ip + " 80");
    EXPECT_NE(tcp.find("back"), std::string::npos) << tcp;
    EXPECT_TRUE(answer.wait_line("tcp from 10.1.1.1:")) << answer.text();

    // What the radio refuses to forward draws one ICMP error each: TTL 1, a don't-fragment
    // datagram of 1,400 bytes for the outside link's MTU of 576, protocol 47 to the radio itself.
    netns::sh("echo ttl | nc -u -M 1 -w 1 -s " + terminal + " -p 5001 " + far + " 7");
    EXPECT_TRUE(capture.wait_line("Time-to-live exceeded")) << capture.text();
    netns::sh("head -c 1372 /dev/zero | nc -u -w 1 -s " + terminal + " -p 5002 " + far + " 7");
    EXPECT_TRUE(capture.wait_line("Fragmentation needed")) << capture.text();
    const std::string raw = netns::sh(netns::python() + " " + tool("nat_hosts.py") + " raw " +
                                      terminal + " 47 " + radio_ip);
    EXPECT_NE(raw.find("sent"), std::string::npos) << raw;
    EXPECT_TRUE(capture.wait_line("Protocol unreachable")) << capture.text();
    EXPECT_EQ(echo.text().find("udp from 10.0.0.5:49153"), std::string::npos)
        << "neither refused datagram reached the far host\n" << echo.text();
    capture.stop(SIGINT);

    // Both links' capture: every checksum right, the translations seen on the host link.
    const std::string checks = " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE"
                               " -o tcp.check_checksum:TRUE ";
    const std::string bad = netns::sh("tshark -r " + pcap + checks +
                                      "-Y '_ws.expert.group == \"Checksum\"' 2>&1 | grep -v '^Running as'");
    EXPECT_EQ(bad, "") << bad;
    for (const char *filter :
         {"ip.src == 10.0.0.5 && udp.srcport == 49152 && udp.dstport == 7",
          "ip.dst == 10.0.0.5 && udp.dstport == 49152",
          "ip.src == 10.1.1.1 && ip.dst == 192.168.0.2 && udp.dstport == 5000",
          "ip.dst == 192.168.0.2 && tcp.dstport == 8080",
          "ip.src == 10.0.0.5 && tcp.srcport == 80 && tcp.flags.syn == 1 && tcp.flags.ack == 1",
          "icmp.type == 11", "icmp.type == 3 && icmp.code == 4 && icmp.mtu == 576",
          "icmp.type == 3 && icmp.code == 2"}) {
        const std::string seen = netns::sh("tshark -r " + pcap + checks + "-Y '" + filter +
                                           "' 2>&1 | grep -v '^Running as'");
        EXPECT_NE(seen, "") << filter;
    }
    EXPECT_FALSE(radio.ended());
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
    ASSERT_TRUE(radio.programmed());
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

// Two serial ports give two links (the stack has two PPP units): port 0, which the configuration
// gives the PPP data service at the start, and port 1; port 2, assigned after them, stays armed.
TEST(PppPty, TwoPortsGiveTwoLinksAndAThirdStaysArmed) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    RadioOnPty radio(true);
    ASSERT_TRUE(radio.programmed());
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) {
        return s.state0 == DCLIENT_OPENING && s.state == DCLIENT_OPENING && s.state2 == DCLIENT_ARMED;
    })) << shared()->state0 << " " << shared()->state << " " << shared()->state2;
    netns::Tool first, second;
    std::vector<std::string> c0 = peer_command(shared()->tty0, "");
    c0.push_back("--no-tun");
    ASSERT_TRUE(first.start(c0));
    ASSERT_TRUE(second.start(peer_command(shared()->tty, "")));
    EXPECT_TRUE(first.wait_line("ipcp opened local 10.77.0.1 remote 10.77.0.2")) << first.text();
    EXPECT_TRUE(second.wait_line("tun pppt0 up")) << second.text();
    EXPECT_TRUE(RadioOnPty::until(
        [](const Shared &s) { return s.state0 == DCLIENT_UP && s.state == DCLIENT_UP; }));
    EXPECT_EQ(shared()->state2, DCLIENT_ARMED);
    const std::string ping = netns::sh("ping -c 1 -W 5 10.77.0.2");
    EXPECT_NE(ping.find("1 received"), std::string::npos) << ping;
    EXPECT_FALSE(radio.ended());
}

// With credentials configured the radio asks the terminal to log in: a terminal that gives them
// with PAP gets the link, one that refuses to authenticate does not. With none configured the
// link comes up without (the first test).
TEST(PppPty, WithCredentialsATerminalLogsInOrIsRefused) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    // Generated for this test; nothing of them is built into the radio.
    const std::string user = "t" + std::to_string(getpid());
    const std::string password = "p" + std::to_string(getpid() * 7 + 3);
    RadioOnPty radio(false, user, password);
    ASSERT_TRUE(radio.programmed());
    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_OPENING; }));

    netns::Tool refusing;
    std::vector<std::string> c = peer_command(shared()->tty, "");
    c.push_back("--refuse-auth");
    ASSERT_TRUE(refusing.start(c));
    EXPECT_TRUE(refusing.wait_line("radio asks authentication")) << refusing.text();
    EXPECT_TRUE(refusing.wait_line("lcp terminated")) << refusing.text();
    EXPECT_EQ(refusing.text().find("ipcp opened"), std::string::npos) << refusing.text();
    EXPECT_EQ(shared()->ups, 0u);
    refusing.stop();

    ASSERT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_OPENING; }));
    netns::Tool logging_in;
    c = peer_command(shared()->tty, "");
    c.insert(c.end(), {"--user", user, "--password", password});
    ASSERT_TRUE(logging_in.start(c));
    EXPECT_TRUE(logging_in.wait_line("pap accepted")) << logging_in.text();
    EXPECT_TRUE(logging_in.wait_line("tun pppt0 up")) << logging_in.text();
    EXPECT_TRUE(RadioOnPty::until([](const Shared &s) { return s.state == DCLIENT_UP; }));
    const std::string ping = netns::sh("ping -c 1 -W 5 10.77.0.2");
    EXPECT_NE(ping.find("1 received"), std::string::npos) << ping;
    EXPECT_FALSE(radio.ended());
}
