// The far network behind the air's SNDCP network side: a TUN interface in a network namespace the
// test makes (the far host 10.0.0.2, the radio's context 10.0.0.1 behind it). With a context
// activated over the trunked data channel of the booted radio (as in sndcp_activation_boot_test),
// a UDP datagram a client of the SNDCP service interface sends reaches a socket of the far host
// (the client's context is the second: the packet-data activation's SNDCP bearer has the first),
// and the far host's answer reaches the client; tshark on the TUN interface shows both.
// Needs root for the namespace and the TUN interface: skips otherwise (CI runs as root).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "net/dport.h"
#include "net/sndcp_mm.h"
#include "net/sndcp_pdu.h"
#include "net/sndcp_proc.h"
#include "net/sndcp_s1.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/air/sndcp_net.h"
#include "tests/support/netns.h"
#include "tests/support/trunk_boot.h"

namespace {

// An IPv4/UDP datagram from 10.0.0.1:5000 to 10.0.0.2:5001 ("ping"; UDP checksum 0: none).
const char kUp[] = "4500002000010000401166CA0A0000010A00000213881389000C000070696E67";

struct Shared {
    u32 step;
    u8 cl_id;
    u32 confirmed;
    SndcpEstCnf cnf;
    u32 sent;
    char far_got[16];  // what the far host's socket received
    u32 received;
    u8 rx[64];
    u32 rx_len;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int g_tun = -1;  // opened by the test before the boot (the child inherits it)

const SndcpClientOps kClient{
    [](const SndcpEstCnf *c) {
        shared()->cnf = *c;
        shared()->confirmed = 1;
    },
    [](const u8 *) {},
    [](const SndcpConInd *) {},
    [](const SndcpTxDataCnf *c) {
        shared()->sent = 1;
        bbuf_free(c->data);
    },
    [](ByteBuffer *const *data) {
        Shared &s = *shared();
        s.rx_len = bbuf_peek(*data, bbuf_read_pos(*data), s.rx, static_cast<u16>(sizeof s.rx));
        s.received = 1;
        const SndcpRxDataRsp r{s.cl_id, *data};
        sndcp_s1_rx_data_rsp(&r);
    },
};

int far_network(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    for (u32 i = 0; i < 3; ++i) {
        if (!air("site data " + std::to_string(i) + " on")) {
            return 3;
        }
    }
    // The packet-data activation runs the conventional home network's bearer from the start; the
    // selection of the trunked channel leaves that network through the channel-change procedure.
    if (!affiliate_through_selection()) {
        return 2;
    }
    // The registration started the packet-data activation, whose SNDCP bearer gets its context
    // (NSAPI 1) ten seconds later; the test's client asks for the second one once the bearer's
    // activation guard has run out.
    if (!wait_for(
            [] {
                return in_task(TASK_PERS, [] {
                    return dport_state() == DPORT_CONNECTED && dport_mode() == DPORT_MODE_TRUNKED;
                });
            },
            30'000) ||
        !wait_for([] { return in_task(TASK_PERS, [] { return !sndcp_guard_running(); }); },
                  90'000)) {
        return 10;
    }
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        u8 id = 9;
        sndcp_s1_con_req(&kClient, &id);
        shared()->cl_id = id;
    });
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        SndcpEstReq r{};
        r.cl_id = shared()->cl_id;
        r.addr_type = SNDCP_NAT_IPV4_STATIC;
        r.ip_addr = 0x0A000001;
        r.interface_type = SNDCP_IF_INTERNAL;
        r.guard_s = 20;
        sndcp_s1_est_req(&r);
    });
    if (!wait_for([] { return shared()->confirmed != 0; }, 30'000) ||
        s.cnf.result != SNDCP_RESULT_OK) {
        return 4;
    }
    s.step = 1;
    sim::air::sndcp_net_set_tun(g_tun, 1001, 2);
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(5001);
    far.sin_addr.s_addr = htonl(0x0A000002);
    if (sock < 0 || bind(sock, reinterpret_cast<const sockaddr *>(&far), sizeof far) != 0) {
        return 5;
    }
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        ByteBuffer *b = bbuf_alloc(64);
        for (size_t i = 0; i + 1 < sizeof kUp; i += 2) {
            const u8 octet = static_cast<u8>(std::stoul(std::string(kUp + i, 2), nullptr, 16));
            bbuf_write(b, &octet, 1);
        }
        const SndcpTxDataReq r{shared()->cl_id, b};
        sndcp_s1_tx_data_req(&r);
    });
    // The network side has written it to the far network once it has it; then the far host's
    // socket gets it at once (a real-time wait for the line, never a fixed time).
    if (!wait_for([] { return !sim::air::sndcp_net_received().empty(); }, 15'000)) {
        close(sock);
        return 6;
    }
    timeval tv{5, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = recvfrom(sock, s.far_got, sizeof s.far_got - 1, 0,
                               reinterpret_cast<sockaddr *>(&from), &from_len);
    if (n <= 0) {
        close(sock);
        return 7;
    }
    s.step = 2;
    // The far host answers the radio's address.
    if (sendto(sock, "pong", 4, 0, reinterpret_cast<const sockaddr *>(&from), from_len) != 4) {
        close(sock);
        return 8;
    }
    close(sock);
    if (!wait_for([] { return shared()->received != 0; }, 10'000)) {
        return 9;
    }
    s.step = 3;
    sim::air::sndcp_net_set_tun(-1, 0, 0);
    return 0;
}

}  // namespace

TEST(SndcpFarNetBoot, ADatagramReachesTheFarHostAndItsAnswerTheClient) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    std::memset(shared(), 0, sizeof(Shared));
    // The far network speaks IPv4 only (no IPv6 neighbour discovery on the interface).
    netns::sh("sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1");
    g_tun = netns::open_tun("far0");
    ASSERT_GE(g_tun, 0) << "/dev/net/tun";
    netns::sh("ip addr add 10.0.0.2 peer 10.0.0.1 dev far0 && ip link set far0 up");
    std::string text = codeplug::default_text();
    const std::string last = "    25 = 2000\n";
    const size_t at = text.find(last);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + last.size(), "    42 = 1\n");  // packet data on the trunked network
    std::optional<sim::Board> board;
    ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board, codeplug::images_of(text)));
    // tshark reads the far side's traffic on the TUN interface.
    netns::Tool tshark;
    ASSERT_TRUE(tshark.start({"tshark", "-l", "-n", "-i", "far0", "-T", "fields", "-e", "ip.src",
                              "-e", "ip.dst", "-e", "udp.dstport", "-e", "udp.length"}));
    ASSERT_TRUE(tshark.wait_line("Capture started")) << tshark.text();
    const sim::Boot r = board->boot(far_network);
    close(g_tun);
    EXPECT_TRUE(tshark.wait_line("10.0.0.1\t10.0.0.2\t5001\t12", 20'000)) << tshark.text();
    EXPECT_TRUE(tshark.wait_line("10.0.0.2\t10.0.0.1\t5000\t12", 20'000)) << tshark.text();
    tshark.stop();
    const Shared &s = *shared();
    EXPECT_EQ(r.ended, sim::Ended::RETURNED)
        << boot_end_name(r.ended) << " " << r.code << " at step " << s.step;
    ASSERT_GE(s.step, 2u) << r.code;
    EXPECT_STREQ(s.far_got, "ping");
    ASSERT_EQ(s.step, 3u);
    // The answer as the far host's kernel built it: IPv4/UDP from 10.0.0.2:5001 to 10.0.0.1:5000.
    ASSERT_EQ(s.rx_len, 32u);
    EXPECT_EQ(s.rx[0], 0x45);
    EXPECT_EQ(s.rx[9], 17);
    EXPECT_EQ(std::memcmp(&s.rx[12], "\x0A\x00\x00\x02\x0A\x00\x00\x01", 8), 0);
    EXPECT_EQ(std::memcmp(&s.rx[20], "\x13\x89\x13\x88", 4), 0);
    EXPECT_EQ(std::memcmp(&s.rx[28], "pong", 4), 0);
    EXPECT_FALSE(
        air_log_lines_with(*board, {"sndcp > UUserData nsapi=2 (far network) unit=1001"}).empty());
}

