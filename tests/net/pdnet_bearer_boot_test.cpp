// The conventional IP bearer in a radio booted with the default configuration: the conventional
// P25 network's packet-data settings make a link with the configured address, MTU 1500 and P25
// address resolution (hardware type 33, the unit's 3-byte link id), connect reports the address;
// the analogue network has packet data off, so its bearer stays unconfigured and connect fails.
#include <gtest/gtest.h>

#include <cstring>

#include "lwip/netif.h"
#include "net/pdnet_bearer.h"
#include "net/pdnet_gate.h"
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
    u8 hw[3];
    u32 gate_state;
    u32 link_removed;
    u32 done;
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
const IpBearerEvents kEvents{on_connect, on_disconnected};

int scenario() {
    Shared &s = *shared();
    wait_for([] { return db_is_open(1); }, 5000);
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

TEST(PdnetBearerBoot, TheConventionalNetworkMakesAResolvingLinkAndConnects) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(codeplug::default_text())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    ASSERT_EQ(s.results, 2u);
    EXPECT_EQ(s.configured[0], 1u);
    EXPECT_EQ(s.status[0], u32{IP_BEARER_CONNECTED});
    EXPECT_EQ(s.address[0], 0x0A4D0005u);  // 10.77.0.5
    EXPECT_EQ(s.slot[0], 4u);
    EXPECT_EQ(s.mtu, 1500u);
    EXPECT_EQ(s.hwlen, 3u);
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
