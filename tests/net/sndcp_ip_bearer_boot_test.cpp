// The trunked network's IP bearer seen from the far network: the booted radio registers on the
// trunked site with packet data on, the packet-data activation's SNDCP bearer gets its context
// (NSAPI 1, the address 10.0.0.1 the network assigns) and its link comes up with that address; the
// bearer announces itself to over-the-air programming (the OTAP log's bearer line with metric 4).
// The far network is a TUN interface in a network namespace the test makes (the far host
// 10.0.0.2). Once the radio has left the data channel (STANDBY), the far host's ping reaches the
// radio (the network pages it, the grant that follows carries the echo request) and is answered,
// and a UDP datagram from the far host reaches a socket of the radio's IP stack.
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

#include "lwip/ip_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/udp.h"
#include "net/dport.h"
#include "net/sndcp_mm.h"
#include "otap/transfer/otap_log.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/air/sndcp_net.h"
#include "tests/otap/otap_board.h"
#include "tests/support/netns.h"
#include "tests/support/trunk_boot.h"

namespace {

constexpr u32 kRadioIp = 0x0A000001;  // 10.0.0.1, what the network assigns
constexpr u16 kRadioPort = 7001;

struct Shared {
    u32 step;
    u32 link_up;
    char ping[1024];
    u32 udp_received;
    char udp_text[16];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int g_tun = -1;  // opened by the test before the boot (the child inherits it)

bool link_with_address_up(void) {
    return in_task(TASK_SISCM_LOW_LATENCY, [] {
        for (netif *n = netif_list; n != nullptr; n = n->next) {
            if (netif_is_up(n) && ip4_addr_get_u32(netif_ip4_addr(n)) == htonl(kRadioIp)) {
                return true;
            }
        }
        return false;
    });
}

int far_host(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    // The OTAP log takes the bearer lines.
    in_task(TASK_FS_CLIENT, [] { otap_log_set_level(OTAP_LOG_LEVEL_NORMAL); });
    if (!air("site data 0 on") || !air("site data 1 on") || !air("site data 2 on") ||
        !air("sndcp accept addr 10.0.0.1")) {
        return 2;
    }
    sim::air::sndcp_net_set_tun(g_tun, 1001, 1);
    // The packet-data activation runs the conventional home network's bearer from the start; the
    // selection of the trunked channel leaves that network through the channel-change procedure.
    if (!affiliate_through_selection()) {
        return 3;
    }
    s.step = 1;
    if (!wait_for(
            [] {
                return in_task(TASK_PERS, [] {
                    return dport_state() == DPORT_CONNECTED && dport_mode() == DPORT_MODE_TRUNKED;
                });
            },
            60'000) ||
        !wait_for(link_with_address_up, 10'000)) {
        return 4;
    }
    s.link_up = 1;
    s.step = 2;
    // The radio leaves the data channel when its Ready time runs out without traffic.
    if (!wait_for([] { return in_task(TASK_PERS, sndcp_mm_get_state) == SNDCP_MM_STANDBY; },
                  60'000)) {
        return 5;
    }
    s.step = 3;
    // ping (its lines unbuffered) waits in real time, as does the wait for its answer.
    netns::Tool ping;
    if (!ping.start({"stdbuf", "-oL", "ping", "-n", "-c", "1", "-W", "120", "10.0.0.1"}) ||
        !ping.wait_line("PING")) {
        return 6;
    }
    wait_for_host([&ping] { return ping.text().find(" received") != std::string::npos; }, 120'000);
    ping.stop();
    std::snprintf(s.ping, sizeof s.ping, "%s", ping.text().c_str());
    s.step = 4;
    // A socket of the radio's stack on its own port; the far host sends it a datagram.
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        udp_pcb *pcb = udp_new();
        udp_bind(pcb, IP4_ADDR_ANY, kRadioPort);
        udp_recv(
            pcb,
            [](void *, udp_pcb *, pbuf *p, const ip_addr_t *, u16_t) {
                Shared &sh = *shared();
                pbuf_copy_partial(p, sh.udp_text, sizeof sh.udp_text - 1, 0);
                sh.udp_received = 1;
                pbuf_free(p);
            },
            nullptr);
    });
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kRadioPort);
    to.sin_addr.s_addr = htonl(kRadioIp);
    if (sock < 0 ||
        sendto(sock, "hello", 5, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 5) {
        return 7;
    }
    close(sock);
    // The datagram crosses the TUN interface and the air's host thread in real time.
    if (!wait_for_host([] { return shared()->udp_received != 0; }, 60'000)) {
        return 8;
    }
    s.step = 5;
    sim::air::sndcp_net_set_tun(-1, 0, 0);
    kthread_delay(500);  // the OTAP log's lines reach the flash
    return 0;
}

}  // namespace

TEST(SndcpIpBearerBoot, TheFarHostPingsTheRadioAndReachesItsSocket) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    std::memset(shared(), 0, sizeof(Shared));
    netns::sh("sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1");
    g_tun = netns::open_tun("far0");
    ASSERT_GE(g_tun, 0) << "/dev/net/tun";
    netns::sh("ip addr add 10.0.0.2 peer 10.0.0.1 dev far0 && ip link set far0 up");
    std::string text = codeplug::default_text();
    // Packet data on the trunked network, its bearer announced to over-the-air programming with
    // profile 0.
    const std::string last = "    25 = 2000\n";
    size_t at = text.find(last);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + last.size(), "    42 = 1\n");
    const std::string monitor = "    91 = 10";
    at = text.find(monitor);
    ASSERT_NE(at, std::string::npos);
    at = text.find('\n', at);
    text.insert(at + 1,
                "    97 = 1                       # 0x11561: OTAP over this bearer\n"
                "    98 = 0\n");
    std::optional<sim::Board> board;
    ASSERT_NO_FATAL_FAILURE(trunk_sites_board(board, codeplug::images_of(text)));
    const sim::Boot r = board->boot(far_host);
    close(g_tun);
    const Shared &s = *shared();
    EXPECT_EQ(r.ended, sim::Ended::RETURNED)
        << boot_end_name(r.ended) << " " << r.code << " at step " << s.step;
    EXPECT_EQ(r.code, 0) << "at step " << s.step;
    EXPECT_EQ(s.link_up, 1u);
    EXPECT_NE(std::string(s.ping).find("1 received"), std::string::npos) << s.ping;
    EXPECT_EQ(s.udp_received, 1u);
    EXPECT_STREQ(s.udp_text, "hello");
    // The echo request was held while the network paged the radio.
    EXPECT_FALSE(air_log_lines_with(*board, {"sndcp pages unit 1001", "nsapi 1"}).empty());
    EXPECT_FALSE(air_log_lines_with(*board, {"SN-DATA_PAGE_REQ unit=1001"}).empty());
    EXPECT_FALSE(air_log_lines_with(*board, {"SN-DATA_PAGE_RES", "answer=20 unit=1001"}).empty())
        << "the radio proceeds: the accept's data access control matches the page";
    EXPECT_FALSE(
        air_log_lines_with(*board, {"sndcp > UUserData nsapi=1 (held) unit=1001"}).empty());
    const std::string otap = otaptest::text_of(*board, "ru/l/system");
    EXPECT_NE(otap.find("Bearer a000001 is up using profile 0 metric 4"), std::string::npos)
        << otap;
}
