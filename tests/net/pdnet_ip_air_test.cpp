// tests/net/pdnet_ip_air_test.cpp: IP over the conventional P25 data SAPs, end to end, in real
// time. The radio (default configuration, its conventional network's IP bearer connected) talks
// through the default air's repeater (its talk-back off) to a simulated unit written here from the
// field layouts (extended addressing, acknowledgements, address resolution), and the unit bridges
// its IP side to a TUN interface in a network namespace the test makes, so the namespace's own
// ping reaches the radio over the air:
// - the radio finds the unit with an address request on SAP 5 (hardware type 33, address length
//   3), which the unit answers;
// - ping from the far side is answered;
// - with the channel given back, two datagrams the radio sends raise one channel request and reach
//   the far side in order after the grant; the channel goes back after a second without traffic;
// - key management's frame over UDP reaches the facility of the built-in defaults (192.168.0.2,
//   port 49165, an address of the namespace behind the unit) and the sent notice reports success;
// - a datagram whose SAP 4 send fails (the unit stops acknowledging) comes back to its sender as
//   ICMP host unreachable.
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

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "callctl/sess_mode.h"
#include "lwip/ip_addr.h"
#include "lwip/pbuf.h"
#include "lwip/udp.h"
#include "net/ip_bearer.h"
#include "net/kmm_udp.h"
#include "net/pdnet_bearer.h"
#include "net/pdnet_gate.h"
#include "p25sig/pdata/pdch.h"
#include "platform/regs/dsp_p25.h"
#include "runtime/task.h"
#include "sim/air/air.h"
#include "sim/air/air_encode.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/support/netns.h"

namespace {

constexpr u32 kRepeaterIn = 806'025'000;   // what the radio transmits on
constexpr u32 kRepeaterOut = 851'025'000;  // what the radio hears
constexpr u16 kNac = 0x293;
constexpr u32 kRadioLlid = 1001;           // the default configuration's unit id
constexpr u32 kRadioIp = 0x0A4E0005;       // 10.78.0.5: its conventional network's address
constexpr u32 kUnitLlid = 0x123456;        // the simulated unit
constexpr u32 kUnitIp = 0x0A4E0009;        // 10.78.0.9: the unit, and the TUN side behind it
constexpr u16 kFarPort = 47000;
constexpr u32 kSapIp = 4;
constexpr u32 kSapArp = 5;
constexpr u32 kSapExtended = 31;

enum : u32 { CMD_NONE = 0, CMD_SEND_TWO = 1, CMD_SEND_UNANSWERED = 2, CMD_SEND_KMM = 3 };

const u8 kKmm[] = {0x0D, 0x00, 0x00, 0x0B, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

struct Shared {
    u32 step;        // how far the radio's side came
    u32 ready;       // the bearer is connected and the unit runs
    u32 stop;        // the test is done: the scenario returns
    u32 command;     // CMD_*
    u32 command_ms;  // when the radio sent the command's datagrams
    u32 silent;      // the unit no longer acknowledges confirmed data
    // The gate's channel requests and releases (radio time, ms).
    u32 requests;
    u32 request_ms[16];
    u32 releases;
    u32 release_ms[16];
    // What the unit saw on the air.
    u32 arp_requests;
    u8 arp_frame[22];
    u32 ip_in;         // datagrams for the unit (to the TUN interface)
    u32 ip_last_ms;    // when the last one ended on the air
    u32 ip_out;        // datagrams from the TUN interface to the radio
    u32 bad_crc;       // packets whose packet CRC did not hold
    u32 confirmed;     // of them confirmed
    // ICMP host unreachable that the radio's link handed back to the stack.
    u32 unreachable;
    u32 unreachable_dest;
    u32 unreachable_quoted_dest;
    // Key management's transport over UDP with its built-in defaults.
    u32 kmm_opened;   // 1 bound, 2 failed
    u32 kmm_status;   // the sent notice: 1 + status
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int g_tun = -1;  // the TUN interface, opened by the test before the boot (the child inherits it)

u32 now_ms() { return static_cast<u32>(kclock_ticks() * KCLOCK_TICK_MS); }

void record(u32 *count, u32 *times) {
    if (*count < 16) {
        times[*count] = now_ms();
    }
    ++*count;
}

// ---- the simulated unit: its air side, written from the field layouts ---------------------------

void put24(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 16);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v);
}
u32 get24(const u8 *p) { return u32{p[0]} << 16 | u32{p[1]} << 8 | p[2]; }
u32 get32(const u8 *p) { return u32{p[0]} << 24 | get24(p + 1); }
void put32(u8 *p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    put24(p + 1, v);
}

// The unit answers once the radio's transmitter is off the air again (its tail ends some 45 ms
// after the last block).
u64 answer_time() { return khw_now_ns() + 150'000'000; }

// A data packet from the unit to the radio on the SAP, unconfirmed.
void unit_send(u32 sap, u32 llid, const std::vector<u8> &data) {
    sim::air::AirDataHeader h;
    h.sap = static_cast<u8>(sap);
    h.llid = llid;
    sim::air::play(kRepeaterOut, {sim::air::air_pdu(kNac, h, data)}, answer_time());
}

// The unit's acknowledgement of a confirmed packet: a response header (format 3) with class ACK
// and the packet's N(S), no blocks.
void unit_ack(u8 ns) {
    sim::air::AirUnit u{kNac, DSP_DUID_PDU, sim::air::AIR_PDU_BLOCK_NS, {}};
    sim::air::AirBlock b{sim::air::AIR_CLASS_DATA_HEADER, 12, {}};
    b.octets[0] = 0x20 | sim::air::AIR_FORMAT_RESPONSE;  // outbound, as everything the radio hears
    b.octets[1] = static_cast<u8>(0x08 | (ns & 7));
    put24(&b.octets[3], kRadioLlid);
    b.octets[6] = 0x80;
    const u16 crc = sim::air::air_crc16(std::span<const u8>(b.octets.data(), 10));
    b.octets[10] = static_cast<u8>(crc >> 8);
    b.octets[11] = static_cast<u8>(crc);
    u.blocks.push_back(b);
    sim::air::play(kRepeaterOut, {u}, answer_time());
}

void unit_on_packet(const sim::air::AirPacket &p) {
    Shared &s = *shared();
    const u8 *h = p.header.data();
    if ((h[0] & 0x1F) == sim::air::AIR_FORMAT_RESPONSE) {
        return;
    }
    u32 sap = h[1] & 0x3F;
    const u32 llid = get24(h + 3);
    std::vector<u8> data = sim::air::air_packet_data(p);
    if (data.size() < 4) {
        return;
    }
    const u32 crc = get32(&data[data.size() - 4]);
    data.resize(data.size() - 4);
    if (sim::air::air_crc32(data) != crc) {
        ++s.bad_crc;
        return;
    }
    const u32 pad = h[7] & 0x1F;
    data.resize(data.size() >= pad ? data.size() - pad : 0);
    // Extended addressing (SAP 31): a second header opens the data and names the SAP and the
    // sender: in confirmed data 4 octets (sender's LLID, SAP), in unconfirmed data 12 (a header
    // of its own: SAP in octet 1, sender's LLID in octets 3-5, CRC).
    const size_t second = p.confirmed() ? 4 : 12;
    if (sap == kSapExtended && data.size() >= second) {
        sap = (p.confirmed() ? data[3] : data[1]) & 0x3F;
        data.erase(data.begin(), data.begin() + static_cast<long>(second));
    }
    if (sap != kSapIp && sap != kSapArp) {
        return;
    }
    if (p.confirmed()) {
        ++s.confirmed;
        if (s.silent != 0) {
            return;
        }
        unit_ack(static_cast<u8>(h[8] >> 4 & 7));
    }
    if (sap == kSapArp && data.size() == 22) {
        const u8 *a = data.data();
        // A request (operation 1): the unit answers for its own address and, as the router to
        // the TUN side, for any other but the radio's.
        const u32 target = get32(a + 18);
        if (a[6] == 0 && a[7] == 1 && target != kRadioIp) {
            if (s.arp_requests++ == 0) {
                std::memcpy(s.arp_frame, a, 22);
            }
            std::vector<u8> reply(22);
            reply[0] = 0x00;
            reply[1] = 33;
            reply[2] = 0x00;
            reply[3] = 0x04;
            reply[4] = 3;
            reply[5] = 4;
            reply[7] = 2;
            put24(&reply[8], kUnitLlid);
            put32(&reply[11], target);
            put24(&reply[15], get24(a + 8));
            put32(&reply[18], get32(a + 11));
            unit_send(kSapArp, get24(a + 8), reply);
        }
        return;
    }
    if (sap == kSapIp && llid == kUnitLlid) {
        ++s.ip_in;
        s.ip_last_ms = now_ms();
        (void)!write(g_tun, data.data(), data.size());
    }
}

// Gathers the radio's packets from the air's captures on the repeater's input.
struct Gatherer {
    size_t seen = 0;
    bool gathering = false;
    sim::air::AirPacket packet{};
    void poll() {
        const std::vector<sim::air::AirCapture> &caps = sim::air::captures();
        for (; seen < caps.size(); ++seen) {
            const sim::air::AirCapture &c = caps[seen];
            if (c.duid != DSP_DUID_PDU || c.hz < kRepeaterIn - 500 || c.hz > kRepeaterIn + 500) {
                gathering = false;
                continue;
            }
            if (gathering) {
                sim::air::air_packet_add(&packet, c.octets);
            } else if (!sim::air::air_packet_start(c.octets, &packet)) {
                continue;
            }
            gathering = !packet.complete();
            if (!gathering) {
                unit_on_packet(packet);
            }
        }
    }
};

// Datagrams from the TUN interface go to the radio on SAP 4, as the unit's.
void from_tun() {
    u8 pkt[2048];
    for (;;) {
        const ssize_t n = read(g_tun, pkt, sizeof pkt);
        if (n <= 0) {
            return;
        }
        if ((pkt[0] >> 4) != 4) {
            continue;  // IPv4 only
        }
        ++shared()->ip_out;
        unit_send(kSapIp, kRadioLlid, std::vector<u8>(pkt, pkt + n));
    }
}

// ---- the radio's side ---------------------------------------------------------------------------

u32 g_connected;
void on_connect(u8, u32 status, u32) { g_connected = status == IP_BEARER_CONNECTED ? 1 : 2; }
void on_disconnected(u8) {}
const IpBearerEvents kEvents{on_connect, on_disconnected, nullptr, nullptr};

// n datagrams "one", "two", ... from the radio's stack to the far side's port.
void radio_send(u32 n) {
    in_task(TASK_SISCM_LOW_LATENCY, [n] {
        static const char *const kText[] = {"one", "two", "three"};
        udp_pcb *pcb = udp_new();
        ip_addr_t to;
        IP_ADDR4(&to, 10, 78, 0, 9);
        for (u32 i = 0; i < n && i < 3; ++i) {
            const u16 len = static_cast<u16>(std::strlen(kText[i]));
            pbuf *p = pbuf_alloc(PBUF_TRANSPORT, len, PBUF_RAM);
            std::memcpy(p->payload, kText[i], len);
            udp_sendto(pcb, p, &to, kFarPort);
            pbuf_free(p);
        }
        udp_remove(pcb);
    });
}

// A key-management message over UDP to the facility of the built-in defaults. Those are the
// local session's, whose socket binds the local link's address: here the bearer's address.
void kmm_send() {
    in_task(TASK_PERS, [] {
        kmm_udp_set_local_link([](u32 *local) {
            *local = kRadioIp;
            return true;
        });
        kmm_udp_open(
            TASK_PERS, [](u32 ok) { shared()->kmm_opened = ok != 0 ? 1 : 2; },
            [](u32, u32 status) { shared()->kmm_status = 1 + status; },
            [](ByteBuffer *unit, u32, const KeyRecord *) { kmm_udp_release(unit); }, nullptr,
            nullptr, KMM_UDP_DEFAULTS);
    });
    if (!wait_for([] { return shared()->kmm_opened != 0; }, 2'000) || shared()->kmm_opened != 1) {
        return;
    }
    in_task(TASK_PERS, [] {
        ByteBuffer *b = bbuf_create_full(kKmm, sizeof kKmm, BBUF_READ_ONLY);
        kmm_udp_send(b, 0, nullptr);
        bbuf_free(b);  // a clear send copied what it needs at once
    });
}

int run() {
    Shared &s = *shared();
    if (!boot_settled() || !conventional_data_up() ||
        !wait_for([] { return sess_get_active_mode() == 1; }, 5'000) ||
        !wait_for([] { return db_is_open(1); }, 5'000)) {
        return 1;
    }
    s.step = 1;
    const IpBearerOps *ops = pdnet_bearer_ops();
    if (ops->open(4, &kEvents, 1) != 1) {
        return 2;
    }
    ops->connect();
    if (!wait_for([] { return g_connected != 0; }, 2'000) || g_connected != 1) {
        return 3;
    }
    ops->set_default();
    s.step = 2;
    fcntl(g_tun, F_SETFL, fcntl(g_tun, F_GETFL) | O_NONBLOCK);
    Gatherer radio_packets;
    s.ready = 1;
    while (s.stop == 0) {
        from_tun();
        radio_packets.poll();
        if (s.command != CMD_NONE) {
            const u32 c = s.command;
            if (c == CMD_SEND_UNANSWERED) {
                s.silent = 1;
            }
            s.command_ms = now_ms();
            if (c == CMD_SEND_KMM) {
                kmm_send();
            } else {
                radio_send(c == CMD_SEND_TWO ? 2 : 1);
            }
            s.command = CMD_NONE;
        }
        kthread_delay(1);
    }
    ops->disconnect();
    ops->close();
    return 0;
}
int scenario() {
    const int r = run();
    if (r != 0) {
        shared()->step = 100 + static_cast<u32>(r);  // the test stops waiting
    }
    return r;
}

}  // namespace

// The gate's channel requests and releases are counted on their way to the access pipeline; the
// ICMP errors the conventional link hands back to the stack are counted on their way in.
extern "C" {
void __real__Z24pdch_post_access_requestPK16PdchAccessParams(const PdchAccessParams *request);
void __wrap__Z24pdch_post_access_requestPK16PdchAccessParams(const PdchAccessParams *request) {
    Shared &s = *shared();
    record(&s.requests, s.request_ms);
    __real__Z24pdch_post_access_requestPK16PdchAccessParams(request);
}
void __real__Z17pdch_post_releasehj(u8 slot, u32 value);
void __wrap__Z17pdch_post_releasehj(u8 slot, u32 value) {
    Shared &s = *shared();
    record(&s.releases, s.release_ms);
    __real__Z17pdch_post_releasehj(slot, value);
}
int __real_lwip_hook_ip4_input(pbuf *p, netif *input_netif);
int __wrap_lwip_hook_ip4_input(pbuf *p, netif *input_netif) {
    const u8 *b = static_cast<const u8 *>(p->payload);
    if (p->len >= 48 && b[9] == 1) {
        const u32 ihl = (b[0] & 0x0Fu) * 4;
        if (p->len >= ihl + 28 && b[ihl] == 3 && b[ihl + 1] == 1) {
            Shared &s = *shared();
            ++s.unreachable;
            s.unreachable_dest = get32(b + 16);
            s.unreachable_quoted_dest = get32(b + ihl + 8 + 16);
        }
    }
    return __real_lwip_hook_ip4_input(p, input_netif);
}
}

namespace {

using namespace std::chrono_literals;

// Waits in real time (polling the shared page) until done() holds, at most limit.
template <typename Done>
bool wait_real(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A datagram received on the socket within the limit ("" when none).
std::string receive(int sock, std::chrono::seconds limit) {
    timeval tv{static_cast<time_t>(limit.count()), 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[256];
    const ssize_t n = recv(sock, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}


// The checks against the running radio (the boot ends after them, whatever they found).
void exercise(Shared &s, int far) {
    // The far side's ping: the radio learns where the unit is with an address request.
    const std::string ping = netns::sh("ping -c 2 -W 10 10.78.0.5");
    EXPECT_NE(ping.find("2 received"), std::string::npos) << ping;
    EXPECT_GE(s.ip_out, 2u);
    ASSERT_GE(s.arp_requests, 1u);
    EXPECT_EQ(s.arp_frame[0] << 8 | s.arp_frame[1], 33) << "hardware type";
    EXPECT_EQ(s.arp_frame[4], 3) << "hardware address length";
    EXPECT_EQ(s.arp_frame[5], 4);
    EXPECT_EQ(get24(s.arp_frame + 8), kRadioLlid) << "the radio's LLID is its hardware address";
    EXPECT_EQ(get32(s.arp_frame + 11), kRadioIp);

    // Once the channel went back, two datagrams raise one request and go out in order.
    ASSERT_TRUE(wait_real([&] { return s.releases >= 1 && s.releases >= s.requests; }, 20s))
        << s.requests << " requests, " << s.releases << " releases";
    const u32 requests = s.requests;
    const u32 releases = s.releases;
    s.command = CMD_SEND_TWO;
    EXPECT_EQ(receive(far, 20s), "one");
    EXPECT_EQ(receive(far, 20s), "two");
    ASSERT_TRUE(wait_real([&] { return s.releases > releases; }, 20s));
    EXPECT_EQ(s.requests, requests + 1) << "one request for both";
    if (requests < 16 && releases < 16) {
        EXPECT_GE(s.request_ms[requests], s.command_ms);
        EXPECT_GE(s.release_ms[releases], s.ip_last_ms + PDNET_GATE_IDLE_MS - 20)
            << "the channel goes back after a second without traffic";
        EXPECT_LE(s.release_ms[releases], s.ip_last_ms + PDNET_GATE_IDLE_MS + 1500);
    }

    // Key management's frame reaches the facility of the built-in defaults in the namespace
    // (over the air, the unit routing it), and the sent notice reports its success.
    ASSERT_TRUE(netns::add_peer_address("192.168.0.2"));
    const int kmf = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(KMM_UDP_DEFAULT_PORT);
    at.sin_addr.s_addr = htonl(KMM_UDP_DEFAULT_PEER);
    ASSERT_EQ(bind(kmf, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    s.command = CMD_SEND_KMM;
    const std::string frame = receive(kmf, 20s);
    close(kmf);
    EXPECT_EQ(s.kmm_opened, 1u);
    ASSERT_EQ(frame.size(), KMM_UDP_HEADER_BYTES + sizeof kKmm);
    EXPECT_EQ(frame.substr(KMM_UDP_HEADER_BYTES),
              std::string(reinterpret_cast<const char *>(kKmm), sizeof kKmm));
    EXPECT_TRUE(wait_real([&] { return s.kmm_status != 0; }, 10s));
    EXPECT_EQ(s.kmm_status, 1u) << "success at the sent notice";

    // A send the unit never acknowledges fails: ICMP host unreachable to its sender.
    if (s.confirmed == 0) {
        ADD_FAILURE() << "the radio's data went unconfirmed: no send can fail";
    } else {
        s.command = CMD_SEND_UNANSWERED;
        EXPECT_TRUE(wait_real([&] { return s.unreachable != 0; }, 40s));
        EXPECT_EQ(s.unreachable_dest, kRadioIp) << "to the datagram's sender";
        EXPECT_EQ(s.unreachable_quoted_dest, kUnitIp);
    }
    EXPECT_EQ(s.bad_crc, 0u);
}

}  // namespace

TEST(PdnetIpAir, IpOverSaps4And5ReachesAUnitBridgedToATunInterface) {
    if (!netns::enter()) {
        GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
    }
    std::memset(shared(), 0, sizeof(Shared));
    g_tun = netns::open_tun("unit0", false);
    ASSERT_GE(g_tun, 0) << "/dev/net/tun";
    netns::sh("ip addr add 10.78.0.9 peer 10.78.0.5 dev unit0 && ip link set unit0 up");
    const int far = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kFarPort);
    at.sin_addr.s_addr = htonl(kUnitIp);
    ASSERT_EQ(bind(far, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);

    sim::BoardOptions o;
    o.clock = KClockMode::REAL_TIME;
    // The default air's repeater, without talk-back: the unit answers the radio itself.
    char dir[] = "/tmp/pdnet-ip-air-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    o.air_scenario = std::string(dir) + "/unit.air";
    {
        FILE *f = std::fopen(o.air_scenario.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("repeater in 806.025 out 851.025 nac 0x293 echo off\n"
                   "channel 851.025 rssi -700 nac 0x293\n",
                   f);
        std::fclose(f);
    }
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    sim::Boot ended;
    std::thread runner([&] { ended = board.boot(scenario); });
    Shared &s = *shared();
    const bool ready = wait_real([&] { return s.ready != 0 || s.step >= 100; }, 120s);

    if (ready && s.ready != 0) {
        exercise(s, far);
    }
    s.stop = 1;
    runner.join();
    close(far);
    close(g_tun);
    netns::sh(std::string("rm -rf ") + dir);
    ASSERT_TRUE(ready) << "the radio never connected its bearer";
    EXPECT_EQ(ended.ended, sim::Ended::RETURNED) << boot_end_name(ended.ended) << " " << ended.code
                                                 << " step " << s.step;
}
