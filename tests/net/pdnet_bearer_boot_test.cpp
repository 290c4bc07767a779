// The conventional IP bearer in a radio booted with the default configuration: the conventional
// P25 network's packet-data settings make a link with the configured address, MTU 1500 and P25
// address resolution (hardware type 33, the unit's 3-byte link id), connect reports the address;
// the analogue network has packet data off, so its bearer stays unconfigured and connect fails.
// The packet-data activation has the conventional network's bearer up from the start.
#include <gtest/gtest.h>

#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "lwip/netif.h"
#include "net/dport.h"
#include "net/pdnet_bearer.h"
#include "net/pdnet_gate.h"
#include "net/pdnet_sap.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "sockets/net_link.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"

namespace {

struct Shared {
    u32 results;
    u32 status[2];
    u32 address[2];
    u32 slot[2];
    u32 disconnected;
    u32 configured[2];
    u32 mtu;
    u32 hwlen;
    u32 netmask;
    u8 hw[3];
    u32 gate_state;
    u32 link_removed;
    u32 done;
    // What reached the registry's send (the second test).
    u32 sends;
    u32 send_sap;
    u32 send_llid;
    u32 send_mode;
    u8 send_bytes[32];
    u32 send_length;
    u32 activation_connected;  // the activation's own bearer came up at the start
    u32 activation_stopped;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

void on_connect(u8 slot, u32 status, u32 address) {
    Shared &s = *shared();
    if (s.results < 2) {
        s.status[s.results] = status;
        s.address[s.results] = address;
        s.slot[s.results] = slot;
        ++s.results;
    }
}
void on_disconnected(u8) { ++shared()->disconnected; }
const IpBearerEvents kEvents{on_connect, on_disconnected, nullptr, nullptr};

int scenario() {
    Shared &s = *shared();
    wait_for([] { return db_is_open(1); }, 5000);
    // The packet-data activation brings the conventional network's bearer up at the start; it
    // is stopped (as leaving the network would) so that the test opens the bearer itself.
    s.activation_connected =
        wait_for(
            [] {
                return in_task(TASK_PERS, [] {
                    return dport_state() == DPORT_CONNECTED &&
                           dport_mode() == DPORT_MODE_CONVENTIONAL;
                });
            },
            5000)
            ? 1
            : 0;
    in_task(TASK_PERS, [] {
        dport_on_network_left(0);
        shared()->activation_stopped = dport_state() == DPORT_IDLE ? 1 : 0;
    });
    kthread_delay(200);
    const IpBearerOps *ops = pdnet_bearer_ops();
    // The conventional P25 network (instance 1).
    ops->open(4, &kEvents, 1);
    ops->connect();
    wait_for([] { return shared()->results == 1; }, 2000);
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        Shared &x = *shared();
        const PdnetBearerView v = pdnet_bearer_view();
        x.configured[0] = v.configured;
        netif *n = net_link_netif(v.link);
        if (n != nullptr) {
            x.mtu = n->mtu;
            x.hwlen = n->hwaddr_len;
            x.netmask = lwip_ntohl(ip4_addr_get_u32(netif_ip4_netmask(n)));
            std::memcpy(x.hw, n->hwaddr, 3);
        }
        x.gate_state = pdnet_gate_state();
    });
    ops->disconnect();
    ops->close();
    wait_for([] { return shared()->disconnected == 1; }, 2000);
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        shared()->link_removed = net_link_in_use(0) || net_link_in_use(1) ? 0 : 1;
    });
    // The analogue network (instance 0) has packet data off.
    ops->open(5, &kEvents, 0);
    ops->connect();
    wait_for([] { return shared()->results == 2; }, 2000);
    in_task(TASK_SISCM_LOW_LATENCY, [] { shared()->configured[1] = pdnet_bearer_view().configured; });
    ops->close();
    s.done = 1;
    return 0;
}

}  // namespace

// The registry's send is replaced in this program (see CMakeLists.txt): the booted radio's sends
// land in the shared page. The channel context says the network runs in mode one.
extern "C" {
void __wrap__Z14pdnet_sap_sendjjP10ByteBufferjjPK9KeyRecord(u32 sap, u32, ByteBuffer *unit,
                                                             u32 mode, u32 llid, const KeyRecord *) {
    Shared &s = *shared();
    ++s.sends;
    s.send_sap = sap;
    s.send_llid = llid;
    s.send_mode = mode;
    s.send_length = bbuf_read(unit, s.send_bytes, sizeof s.send_bytes);
    bbuf_free(unit);
}
int __wrap__Z21chan_net_has_mode_onev() { return 1; }
int __wrap__Z20chan_is_net_mode_onev() { return 1; }
}

namespace {

// An address request from unit 0x123456 (10.78.0.9) for the radio's own address.
const u8 kArpRequest[22] = {0x00, 0x21, 0x00, 0x04, 3,    4,    0x00, 0x01, 0x12, 0x34, 0x56,
                            10,   78,   0,    9,    0,    0,    0,    10,   78,   0,    5};

int answer_scenario() {
    wait_for([] { return db_is_open(1); }, 5000);
    kthread_delay(200);
    const IpBearerOps *ops = pdnet_bearer_ops();
    ops->open(4, &kEvents, 1);
    ops->connect();
    wait_for([] { return shared()->results == 1; }, 2000);
    in_task(TASK_CP, [] {
        ByteBuffer *unit = bbuf_alloc(sizeof kArpRequest);
        bbuf_write(unit, kArpRequest, sizeof kArpRequest);
        pdnet_sap_deliver(PDNET_SAP_ARP, 0, unit, 0x123456, 1001, nullptr);
    });
    // The reply waits for a data channel: the gate asks the access pipeline, which runs radio
    // access, data connection and link in turn before the grant lets it out.
    wait_for([] { return shared()->sends == 1; }, 3000);
    shared()->done = 1;
    return 0;
}

}  // namespace

TEST(PdnetBearerBoot, AnAddressRequestIsAnsweredOnSap5AfterTheChannelIsGranted) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(answer_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    ASSERT_EQ(s.sends, 1u);
    EXPECT_EQ(s.send_sap, PDNET_SAP_ARP);
    EXPECT_EQ(s.send_llid, 0x123456u);
    EXPECT_EQ(s.send_mode, 0u);
    const u8 reply[22] = {0x00, 0x21, 0x00, 0x04, 3,    4,    0x00, 0x02, 0x00, 0x03, 0xE9,
                          10,   78,   0,    5,    0x12, 0x34, 0x56, 10,   78,   0,    9};
    ASSERT_EQ(s.send_length, sizeof reply);
    EXPECT_EQ(std::memcmp(s.send_bytes, reply, sizeof reply), 0);
}

TEST(PdnetBearerBoot, TheConventionalNetworkMakesAResolvingLinkAndConnects) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    EXPECT_EQ(s.activation_connected, 1u);
    EXPECT_EQ(s.activation_stopped, 1u);
    ASSERT_EQ(s.results, 2u);
    EXPECT_EQ(s.configured[0], 1u);
    EXPECT_EQ(s.status[0], u32{IP_BEARER_CONNECTED});
    EXPECT_EQ(s.address[0], 0x0A4E0005u);  // 10.78.0.5
    EXPECT_EQ(s.slot[0], 4u);
    EXPECT_EQ(s.mtu, 1500u);
    EXPECT_EQ(s.hwlen, 3u);
    EXPECT_EQ(s.netmask, 0u);  // every destination is on the air; narrower networks keep their links
    EXPECT_EQ(s.hw[0], 0x00);  // unit 1001 = 0x0003E9
    EXPECT_EQ(s.hw[1], 0x03);
    EXPECT_EQ(s.hw[2], 0xE9);
    EXPECT_EQ(s.gate_state, u32{PDNET_GATE_READY});
    EXPECT_EQ(s.disconnected, 1u);
    EXPECT_EQ(s.link_removed, 1u);
    EXPECT_EQ(s.configured[1], 0u);
    EXPECT_EQ(s.status[1], u32{IP_BEARER_FAILED});
    EXPECT_EQ(s.slot[1], 5u);
}
