// The packet-data test commands on a booted radio, in radio time: the serial command interface
// on serial port 1 (UART unit 0, its far side a test buffer where a reviewer puts a
// pseudo-terminal), 'w' frames of classes 2 and 3 typed as a test station would (with the
// monitor on, which the extended commands need). Outside the test personality they are refused
// with an error frame (code 6) and neither the test client nor the trace writes anything on the
// line; in it, the test client runs a context over the trunked data channel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/hw/uart_model.h"
#include "net/dport.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_proc.h"
#include "net/pers_p25.h"
#include "ports/portmgr.h"
#include "services/pers_ports.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "serial/sci_frame.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/air/sndcp_net.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/netns.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr unsigned SCI_UNIT = 0;  // serial port 1
constexpr u32 ANSWER_MS = 2000;
// An IPv4/UDP datagram from 10.0.0.1 to 10.0.0.2 ("ping").
const char kUp[] = "4500002000010000401166CA0A0000010A00000213881389000C000070696E67";

struct Shared {
    u32 started;
    char answers[3][128];
    u32 step;
    char transcript[4096];  // what the line carried in the test personality's session
    u32 transcript_length;
    char version_answer[64];  // the test personality's session on the trunked network
    u32 far_network;          // the air's SNDCP network side writes to the far TUN interface
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int g_tun = -1;  // the far network's TUN interface, opened before the boot (the child inherits it)

std::string sci_configuration() {
    std::string text = codeplug::default_text();
    text.replace(text.find("    34 = 0 "), 11, "    34 = 1 ");
    return text;
}

std::string with_sum(const std::string &text) {
    unsigned s = 0;
    for (unsigned char c : text) {
        s += c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
    return text + hex;
}

// A frame: the ident, the parameters' length as two hex digits, the parameters, the checksum.
std::string frame(char ident, const std::string &parameters) {
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(parameters.size()));
    return with_sum(std::string(1, ident) + length + parameters);
}

// Types a 'w' frame and collects what the line carries for a while.
std::string w(const std::string &parameters) {
    const std::string line = frame('w', parameters) + "\r";
    uart_model_test_inject(SCI_UNIT, line.data(), line.size());
    std::string got;
    wait_for(
        [&] {
            got += uart_model_test_take_sent(SCI_UNIT);
            return false;
        },
        ANSWER_MS);
    return got;
}

// The monitor on ('f' 0, 61): the interface takes the extended commands.
void monitor_on() {
    const std::string line = frame('f', "061") + "\r";
    uart_model_test_inject(SCI_UNIT, line.data(), line.size());
    wait_for(
        [] {
            uart_model_test_take_sent(SCI_UNIT);
            return false;
        },
        500);
}

void keep(u32 n, const std::string &s) {
    std::snprintf(shared()->answers[n], sizeof shared()->answers[n], "%s", s.c_str());
}


int console_session() {
    if (!wait_for(
            [] {
                return portmgr_ports_of_service(SCI_SERVICE).first != PORTMGR_NO_PORT &&
                       sci_started() != 0;
            },
            20'000)) {
        return 1;
    }
    shared()->started = 1;
    w("");  // an empty 'w' lets the open's CR and its answers pass
    monitor_on();
    keep(0, w("0200"));
    keep(1, w("03021"));
    keep(2, w("0204450000"));
    return 0;
}

TEST(SndcpConsoleBoot, OutsideTheTestPersonalityTheCommandsAreRefused) {
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(sci_configuration())).ended,
              sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(console_session);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    ASSERT_EQ(shared()->started, 1u);
    for (u32 n = 0; n < 3; ++n) {
        const std::string got = shared()->answers[n];
        EXPECT_EQ(got, "." + frame('e', "006") + "\r.") << n;
        EXPECT_EQ(got.find("S1:"), std::string::npos) << n;
        EXPECT_EQ(got.find("S2:"), std::string::npos) << n;
    }
}

// In the test personality on the trunked network (packet data on, the air's data service and
// SNDCP network side answering with MTU code 4 and the address 10.0.0.1): the test client
// connects, the traces of the control and PDU paths come on, the client asks for a context
// (version selector 01, a dynamic address) and hears success with 1500 octets and the address,
// sends a datagram that reaches the network; a version selector of 02 is refused with code 3;
// once the activation guard has run out, an accept with MTU code 5 is refused and the context
// deactivated.
std::string trunked_sci_configuration() {
    std::string text = sci_configuration();
    const std::string last = "    25 = 2000\n";
    text.insert(text.find(last) + last.size(), "    42 = 1\n");
    return text;
}

// What the line carries until a text has come after a start (or the limit has passed).
std::string collect_until(std::string got, const std::string &text, u32 ms) {
    const size_t from = got.size();
    wait_for(
        [&] {
            got += uart_model_test_take_sent(SCI_UNIT);
            return got.find(text, from > 0 ? from - 1 : 0) != std::string::npos;
        },
        ms);
    return got;
}

int test_personality_session() {
    Shared &s = *shared();
    for (u32 i = 0; i < 3; ++i) {
        if (!air("site data " + std::to_string(i) + " on")) {
            return 3;
        }
    }
    if (!air("sndcp accept mtu 4 ready 6 standby 14 addr 10.0.0.1")) {
        return 4;
    }
    if (s.far_network != 0) {
        sim::air::sndcp_net_set_tun(g_tun, 1001, 1);
    }
    // The test personality runs none of the P25 packet-data services: the test enters the P25
    // personality's handler and services (SNDCP among them) and the packet-data activation as a
    // normal start does; the boot mode stays the test mode, which the test commands need.
    if (!wait_for([] { return pers_get_personality() == PERS_TEST; }, 20'000)) {
        return 7;
    }
    in_task(TASK_PERS, [] {
        pers_set_personality(PERS_P25);
        pers_p25_start();
        dport_init();
    });
    kthread_delay(500);
    // The packet-data activation runs the conventional home network's bearer from the start; the
    // selection of the trunked channel leaves that network through the channel-change procedure.
    if (!affiliate_through_selection()) {
        return 2;
    }
    s.step = 1;
    // The test personality gives the interface no port and does not report the radio services'
    // start (0x2C2E): the test does both as the normal personality does, the interface's role on
    // serial port 1.
    in_task(TASK_PERS, [] {
        pers_assign_programmed_role(PERS_SVC_SERIAL_CMD, 1);
        alignas(8) u8 m[12] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        head->length = sizeof m;
        head->id = 0x2C2E;
        head->kind = MSG_KIND_INLINE;
        sci_radio_message_hook(head);
    });
    if (!wait_for([] { return portmgr_port_service(1) == SCI_SERVICE && sci_started() != 0; },
                  2'000)) {
        return 5;
    }
    s.step = 2;
    w("");
    monitor_on();
    // Before the activation's own bearer asks (ten seconds after the registration).
    std::string t = w("0200");
    t += w("03021");
    t += w("03041");
    t = collect_until(t + w("0202" "0101" "010.000.000.001"), "S1:ConActReq", 5'000);
    t = collect_until(t, ".", 500);
    t = collect_until(t + w(std::string("0204") + kUp), "S1:TxDataReq", 3'000);
    t = collect_until(t, ".", 500);
    const std::string version = w("0202" "0201" "010.000.000.001");
    std::snprintf(s.version_answer, sizeof s.version_answer, "%s", version.c_str());
    // The network now accepts with MTU code 5; the client asks again once the guard has run out.
    if (!air("sndcp accept mtu 5") ||
        !wait_for([] { return in_task(TASK_PERS, [] { return !sndcp_guard_running(); }); },
                  90'000)) {
        return 6;
    }
    t += uart_model_test_take_sent(SCI_UNIT);
    t = collect_until(t + w("0202" "0101" "010.000.000.001"), "S1:ConActReq:FAILED", 5'000);
    t = collect_until(t, "never", 2'000);
    s.transcript_length = static_cast<u32>(std::min(t.size(), sizeof s.transcript));
    std::memcpy(s.transcript, t.data(), s.transcript_length);
    s.step = 3;
    return 0;
}

TEST(SndcpConsoleBoot, InTheTestPersonalityTheTestClientRunsAContextOverTheTrunkedDataChannel) {
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    options.boot_mode = '%';
    options.air_scenario = sim::air::scenario_dir() + "/trunk_sites.air";
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(trunked_sci_configuration())).ended,
              sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(test_personality_session);
    const Shared &s = *shared();
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended) << " " << boot.code
                                                << " at step " << s.step;
    ASSERT_EQ(s.step, 3u) << boot.code;
    const std::string t(s.transcript, s.transcript_length);
    // Each piece in order on the line.
    size_t at = 0;
    for (const std::string &piece : {
             // A fixed answer goes out with its terminating zero octet, then the prompt.
             std::string("S1:Connect:SUCCESS\r\0.", 21),
             std::string("S2:LLCTxDataReq PDU:ActivationReq Version:02 NSAPI:01 NAT:IPV4_DYNAMIC"),
             std::string("S2:LLCRxDataInd PDU:ActivationAccept NSAPI:01"),
             std::string("S1:ConActReq:SUCCESS 1500 010.000.000.001\r"),
             std::string("S1:TxDataReq:SUCCESS\r"),
             std::string("S1:ConActReq:FAILED")}) {
        const size_t found = t.find(piece, at);
        EXPECT_NE(found, std::string::npos) << piece << "\n" << t;
        if (found != std::string::npos) {
            at = found;
        }
    }
    EXPECT_NE(std::string(s.version_answer).find(frame('e', "003")), std::string::npos)
        << "version selector 02: code 3 " << s.version_answer;
    // The datagram reached the network; the refused accept's context was deactivated.
    EXPECT_EQ(air_log_lines_with(board, {"sndcp < CUserData nsapi=1 pcomp=0 len=32 unit=1001",
                                         (std::string("datagram=") + kUp).c_str()})
                  .size(),
              1u);
    EXPECT_EQ(air_log_lines_with(board, {"sndcp > ActivationAccept nsapi=1 mtu=5"}).size(), 1u);
    EXPECT_EQ(air_log_lines_with(board, {"sndcp < DeactivationReq nsapi=1 type=1"}).size(), 1u);
}

// The datagram typed with "0204" reaches the far network: the air's SNDCP network side writes it
// to a TUN interface in a network namespace the test makes, where tshark reads it. Needs root for
// the namespace and the TUN interface: skips otherwise (CI runs as root).
TEST(SndcpConsoleBoot, TheTypedDatagramAppearsOnTheFarNetwork) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    netns::sh("sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1");
    g_tun = open("/dev/net/tun", O_RDWR | O_NONBLOCK);
    ASSERT_GE(g_tun, 0) << "/dev/net/tun";
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "far0");
    ASSERT_EQ(ioctl(g_tun, TUNSETIFF, &ifr), 0);
    netns::sh("ip addr add 10.0.0.2 peer 10.0.0.1 dev far0 && ip link set far0 up");
    netns::Tool tshark;
    ASSERT_TRUE(tshark.start({"tshark", "-l", "-n", "-i", "far0", "-T", "fields", "-e", "ip.src",
                              "-e", "ip.dst", "-e", "udp.dstport", "-e", "udp.length"}));
    ASSERT_TRUE(tshark.wait_line("Capture started")) << tshark.text();
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    options.boot_mode = '%';
    options.air_scenario = sim::air::scenario_dir() + "/trunk_sites.air";
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(trunked_sci_configuration())).ended,
              sim::Ended::RETURNED);
    *shared() = Shared{};
    shared()->far_network = 1;
    const sim::Boot boot = board.boot(test_personality_session);
    close(g_tun);
    EXPECT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_GE(shared()->step, 3u) << boot.code;
    // The typed datagram: UDP 10.0.0.1:5000 to 10.0.0.2:5001, 12 octets with its header.
    EXPECT_TRUE(tshark.wait_line("10.0.0.1\t10.0.0.2\t5001\t12", 20'000)) << tshark.text();
    tshark.stop();
}

}  // namespace
