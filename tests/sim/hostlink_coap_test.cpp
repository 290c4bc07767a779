// tests/sim/hostlink_coap_test.cpp: the whole radio under the supervisor, in real time, reached
// over its host link the way a person would reach it: coap-client through the relay on
// 127.0.0.1, and (as root, inside a network namespace the test makes) coap-client, ping, tshark
// and a raw-UDP robustness loop through the TUN interface. The test-only CoAP resources are
// created in the PERS task once the radio runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "api/api_core.h"
#include "lwip/netif.h"
#include "platform/kernel/kernel.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "sockets/net_link.h"
#include "tests/api/api_test_resources.h"
#include "tests/sim/hostlink_radio.h"

namespace {

using namespace hostlink;

using namespace std::chrono_literals;

std::string coap_client() {
    for (const char *name : {"coap-client", "coap-client-notls", "coap-client-gnutls"}) {
        if (sh(std::string("command -v ") + name).find('/') != std::string::npos) {
            return name;
        }
    }
    return "";
}

// The radio's scenario: the test resources in the PERS task, then it waits to be stopped.
int serve_test_resources() {
    while (!api_is_started()) {
        kthread_delay(10);
    }
    msg_post_call(TASK_PERS, [](void *) { api_test_resources_create(); });
    for (;;) {
        kthread_delay(100);
    }
}

// The radio's scenario with the conventional packet-data bearer: the test resources appear only
// once a radio link of the IP stack (not the host link) is up and takes every destination
// (netmask 0), so an answer from them is an answer given while the bearer is up.
std::atomic<bool> g_bearer_default{false};
int serve_test_resources_with_bearer_up() {
    while (!g_bearer_default) {
        msg_post_call(TASK_SISCM_LOW_LATENCY, [](void *) {
            for (u16 i = 0; i < NET_LINKS; ++i) {
                if (net_link_in_use(i) && net_link_is_up(i) &&
                    ip4_addr_get_u32(netif_ip4_netmask(net_link_netif(i))) == 0) {
                    g_bearer_default = true;
                }
            }
        });
        kthread_delay(50);
    }
    msg_post_call(TASK_PERS, [](void *) { api_test_resources_create(); });
    for (;;) {
        kthread_delay(100);
    }
}

// A confirmable GET of /test/counter; the code of the piggybacked answer, 0 when none came.
u8 coap_get_counter(const sockaddr_in &to, u16 mid) {
    const int fd = socket(to.sin_family, SOCK_DGRAM, 0);
    timeval tv{0, 500'000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const u8 get[] = {0x40, 0x01, static_cast<u8>(mid >> 8), static_cast<u8>(mid),
                      0xB4, 't',  'e', 's', 't', 0x07, 'c', 'o', 'u', 'n', 't', 'e', 'r'};
    sendto(fd, get, sizeof get, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    u8 got[256];
    const ssize_t n = recv(fd, got, sizeof got, 0);
    close(fd);
    return n >= 4 && got[0] == 0x60 && got[2] == get[2] && got[3] == get[3] ? got[1] : 0;
}

// The radio's scenario for the network serial port: its port 5 (TCP 4001 on the link) bridged to
// serial port 1 once the radio runs.
PortBridge g_bridge;
int bridge_network_port() {
    while (!api_is_started()) {
        kthread_delay(10);
    }
    portmgr_post_release(1);
    portmgr_post_bridge(5, 1, PORTMGR_BRIDGE_SERVICE_FIRST, &PORTMGR_BRIDGE_OPS, &g_bridge);
    for (;;) {
        kthread_delay(100);
    }
}

// The message id and token of the first line that matches "t:TYPE c:CODE".
struct Seen {
    bool found = false;
    std::string mid;
    std::string token;
    std::string rest;
};
Seen find_message(const std::string &log, const std::string &type, const std::string &code) {
    const std::regex line("v:1 t:" + type + " c:" + code + R"( i:([0-9a-f]+) \{([0-9a-f]*)\}(.*))");
    std::smatch m;
    if (!std::regex_search(log, m, line)) {
        return {};
    }
    return {true, m[1], m[2], m[3]};
}

// Every request of the relay mode's list, against one running radio.
void expect_coap_requests(const std::string &client, const std::string &uri_base,
                          const std::string &dir) {
    // The test resources appear once the PERS task has run the scenario's call.
    std::string probe;
    for (int i = 0; i < 30; ++i) {
        probe = sh(client + " -B 5 " + uri_base + "/test/counter");
        if (probe.find("4.04") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(1s);
    }
    ASSERT_EQ(probe.find("4.04"), std::string::npos) << "no test resources: " << probe;
    // Not found: a piggybacked 4.04 with the request's id and token and no payload.
    const std::string nope = sh(client + " -v 7 -B 10 " + uri_base + "/nope");
    const Seen req = find_message(nope, "CON", "GET");
    const Seen ack = find_message(nope, "ACK", "4.04");
    ASSERT_TRUE(req.found && ack.found) << nope;
    EXPECT_EQ(ack.mid, req.mid);
    EXPECT_EQ(ack.token, req.token);
    EXPECT_EQ(ack.rest.find("::"), std::string::npos) << nope;  // a payload prints after "::"

    // A non-confirmable request gets a non-confirmable answer under a new id.
    const std::string non = sh(client + " -v 7 -N -B 10 " + uri_base + "/nope");
    const Seen nreq = find_message(non, "NON", "GET");
    const Seen nans = find_message(non, "NON", "4.04");
    ASSERT_TRUE(nreq.found && nans.found) << non;
    EXPECT_NE(nans.mid, nreq.mid);

    // An option the resource does not know that the request marks critical (If-None-Match).
    const std::string inm = sh(client + " -v 7 -B 10 -O 5, " + uri_base + "/test/counter");
    EXPECT_TRUE(find_message(inm, "ACK", "4.02").found) << inm;

    // The 1,500-byte body block-wise: 1024 + 476 by default, 64-byte blocks when asked.
    const std::string big = sh(client + " -v 7 -B 10 -o " + dir + "/big.bin " + uri_base +
                               "/test/big");
    std::string expected(1500, '\0');
    for (size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<char>(i * 7 % 256);
    }
    EXPECT_EQ(sh("cat " + dir + "/big.bin"), expected);
    EXPECT_NE(big.find("Block2:0/M/1024"), std::string::npos) << big;
    EXPECT_NE(big.find("Block2:1/_/1024"), std::string::npos) << big;
    const std::string small = sh(client + " -v 7 -B 10 -b 64 -o " + dir + "/big64.bin " +
                                 uri_base + "/test/big");
    EXPECT_EQ(sh("cat " + dir + "/big64.bin"), expected);
    EXPECT_NE(small.find("Block2:23/_/64"), std::string::npos) << small;

    // A time-and-party body, read by a protocol-buffer tool that knows nothing of its schema.
    sh(client + " -B 10 -o " + dir + "/party.bin " + uri_base + "/test/party");
    const std::string decoded = sh("protoc --decode_raw < " + dir + "/party.bin");
    EXPECT_NE(decoded.find("Dispatch"), std::string::npos) << decoded;

    // Observation: the first notification, one after a change, and the 15 s re-notification.
    std::atomic<bool> done{false};
    std::string observed;
    std::thread observer([&] {
        observed = sh(client + " -v 7 -s 18 -B 20 " + uri_base + "/test/counter");
        done = true;
    });
    std::this_thread::sleep_for(2s);
    sh(client + " -m post -B 10 " + uri_base + "/test/counter");
    observer.join();
    size_t notifications = 0;
    for (size_t at = observed.find("Observe:"); at != std::string::npos;
         at = observed.find("Observe:", at + 1)) {
        ++notifications;
    }
    EXPECT_GE(notifications, 3u) << observed;  // first, changed, again after 15 s
}

TEST(HostLinkCoap, RelayCarriesCoapClientRequestsToTheRadio) {
    const std::string client = coap_client();
    if (client.empty()) {
        GTEST_SKIP() << "no coap-client (libcoap3-bin)";
    }
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, serve_test_resources);
    const u16 port = radio.board().hostlink()->coap_port();
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, port), 0x4242, 60s))
        << "the radio never answered a CoAP ping through the relay";
    char dir[] = "/tmp/hostlink-coap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    expect_coap_requests(client, "coap://127.0.0.1:" + std::to_string(port), dir);
    sh(std::string("rm -rf ") + dir);
}

// The conventional packet-data bearer comes up with the radio on a link that takes every
// destination: the host link's narrower network still wins for its own peers, so CoAP over it
// answers (the bearer's link, first in the stack's list, used to claim the host link's peer too).
TEST(HostLinkCoap, CoapAnswersOverTheHostLinkWhileThePacketDataBearerIsUp) {
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, serve_test_resources_with_bearer_up);
    const sockaddr_in to = address_of(INADDR_LOOPBACK, radio.board().hostlink()->coap_port());
    ASSERT_TRUE(coap_ping(to, 0x4343, 60s)) << "the radio never answered a CoAP ping";
    u8 code = 0;
    u16 mid = 0x5000;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (code != 0x45 && std::chrono::steady_clock::now() < end) {
        code = coap_get_counter(to, mid++);
        if (code != 0x45) {
            std::this_thread::sleep_for(200ms);  // 4.04 until the bearer is up
        }
    }
    EXPECT_EQ(code, 0x45) << "no 2.05 from the test resource while the bearer is up";
}

// Bytes through the relay's TCP forward reach serial port 1 over the radio's network serial port
// and its bridge, and bytes from the serial port come back to nc.
TEST(HostLinkCoap, NcThroughTheTcpForwardTalksToSerialPortOne) {
    if (sh("command -v nc").find('/') == std::string::npos) {
        GTEST_SKIP() << "no nc (netcat-openbsd)";
    }
    const u16 uart_port = static_cast<u16>(20000 + getpid() % 20000);
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, bridge_network_port, uart_port);
    const u16 forward = radio.board().hostlink()->serial_port();

    int uart = -1;  // the far end of serial port 1
    for (int i = 0; i < 300 && uart < 0; ++i) {
        uart = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in to = address_of(INADDR_LOOPBACK, uart_port);
        if (connect(uart, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            close(uart);
            uart = -1;
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_GE(uart, 0) << "serial port 1's far side never listened";
    timeval tv{1, 0};
    setsockopt(uart, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The bridge is posted once the application interface has started: wait for it to answer a
    // CoAP ping, then give the port manager a moment to open the network serial port.
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, radio.board().hostlink()->coap_port()), 0x4244,
                          60s))
        << "the radio never answered a CoAP ping through the relay";
    std::this_thread::sleep_for(1s);

    std::string from_radio;
    std::thread nc([&] {
        from_radio = sh("(printf 'to the serial port\\n'; sleep 6) | nc -q 1 127.0.0.1 " +
                        std::to_string(forward));
    });
    std::string at_uart;
    for (int i = 0; i < 20 && at_uart.find('\n') == std::string::npos; ++i) {
        char buf[256];
        const ssize_t n = recv(uart, buf, sizeof buf, 0);
        if (n > 0) {
            at_uart.append(buf, static_cast<size_t>(n));
        }
    }
    EXPECT_EQ(at_uart, "to the serial port\n");
    const std::string back = "to the network\n";
    EXPECT_EQ(send(uart, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
    nc.join();
    EXPECT_EQ(from_radio, back);
    close(uart);
}

TEST(HostLinkCoap, TunInterfaceInANamespaceReachesTheRadioAtItsAddress) {
    const std::string client = coap_client();
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    if (client.empty()) {
        GTEST_SKIP() << "no coap-client (libcoap3-bin)";
    }
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare -n";
    sh("ip link set lo up");
    RadioOverHostLink radio(sim::net::HostLinkMode::TUN, serve_test_resources);
    const std::string radio_ip = "10.77.0.2";
    ASSERT_TRUE(coap_ping(address_of(0x0A4D0002, 5683), 0x4343, 60s))
        << "the radio never answered a CoAP ping on the TUN interface\n" << sh("ip addr");

    // The stack answers echo requests.
    const std::string ping = sh("ping -c 2 -W 5 " + radio_ip);
    EXPECT_NE(ping.find("2 received"), std::string::npos) << ping;

    // The capture on the interface decodes the CoAP that crosses it.
    char dir[] = "/tmp/hostlink-tun-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pcap = std::string(dir) + "/radio0.pcap";
    // The capture ends with the request and its answer (two CoAP datagrams), or after 25 s; the
    // request is sent again every half second until then (the capture may not have begun).
    std::string captured;
    std::atomic<bool> capture_done{false};
    std::thread capture([&] {
        captured = sh("timeout 60 tshark -i radio0 -f 'udp port 5683' -c 2 -a duration:25 -w " +
                      pcap);
        capture_done = true;
    });
    for (int i = 0; i < 150 && access(pcap.c_str(), F_OK) != 0; ++i) {  // the capture has begun
        std::this_thread::sleep_for(100ms);
    }
    while (!capture_done) {
        sh(client + " -B 1 coap://" + radio_ip + "/nope");
        for (int i = 0; i < 5 && !capture_done; ++i) {
            std::this_thread::sleep_for(100ms);  // the capture's next look
        }
    }
    capture.join();
    SCOPED_TRACE(captured);
    const std::string decoded = sh("tshark -r " + pcap + " -Y coap");
    EXPECT_NE(decoded.find("CoAP"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("4.04"), std::string::npos) << decoded;

    expect_coap_requests(client, "coap://" + radio_ip, dir);

    // A bounded loop of malformed and random datagrams to the CoAP port: no reply to garbage
    // the parser must ignore, and the radio still answers afterwards.
    const std::string loop = sh(
        "python3 -c '\n"
        "import random, socket\n"
        "random.seed(7)\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.settimeout(0.005)\n"
        "replies = 0\n"
        "def take(wait):\n"
        "    global replies\n"
        "    s.settimeout(wait)\n"
        "    try:\n"
        "        while True:\n"
        "            s.recv(2048); replies += 1\n"
        "    except socket.timeout:\n"
        "        pass\n"
        "for i in range(300):\n"
        "    n = random.randrange(0, 64)\n"
        "    b = bytes(random.randrange(256) for _ in range(n))\n"
        "    if n: b = bytes([0xC0 | (b[0] & 0x0F)]) + b[1:]\n"  // version 3: never valid CoAP
        "    s.sendto(b, (\"" + radio_ip + "\", 5683))\n"
        "    take(0.005)\n"  // paced: the radio's receive queue is not what is tested
        "take(0.5)\n"          // a late reply to any of them still counts
        "print(\"replies\", replies)\n'");
    EXPECT_NE(loop.find("replies 0"), std::string::npos) << loop;
    EXPECT_TRUE(coap_ping(address_of(0x0A4D0002, 5683), 0x4444, 10s));
    sh(std::string("rm -rf ") + dir);
}

}  // namespace
