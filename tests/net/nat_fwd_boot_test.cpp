// Configured port forwarding in a radio booted with forwarding profiles and rules of every kind:
// the start loads them (a rule with a port of 0 dropped, an unknown protocol skipped with an
// event, a profile no rule names never matched, two profiles sharing a key both applied), and a
// link with address translation gets the rules of the key it names as static entries (protocol 0
// as both a TCP and a UDP entry).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/nat_fwd.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "sockets/ip_nat.h"
#include "sockets/net_link.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"

namespace {

constexpr u32 MAX_PROFILES = 4;
struct Shared {
    u32 loaded;
    u32 count;
    NatFwdProfile profiles[MAX_PROFILES];
    NetLinkStaticNat rules[MAX_PROFILES][4];
    u32 tcp[4][2];  // static entries after the apply: outside port, inside port
    u32 udp[4][2];
    u32 tcp_count;
    u32 udp_count;
    u32 empty_key_added;
    u32 done;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

const char *const kRecords = R"(record 91
  field 0 bits 16
  instance 0
    0 = 1
  instance 1
    0 = 7
  instance 2
    0 = 1

record 92
  field 0 bits 16
  field 1 bits 8
  field 2 bits 16
  field 3 bits 16
  field 4 bits 32
  instance 0
    0 = 1
    1 = 2
    2 = 80
    3 = 8080
    4 = 0x0A4D0001
  instance 1
    0 = 1
    1 = 0
    2 = 5000
    3 = 5001
    4 = 0x0A4D0001
  instance 2
    0 = 1
    1 = 1
    2 = 0
    3 = 53
    4 = 0x0A4D0001
  instance 3
    0 = 1
    1 = 9
    2 = 21
    3 = 21
    4 = 0x0A4D0001
  instance 4
    0 = 3
    1 = 1
    2 = 9
    3 = 9
    4 = 0x0A4D0001

)";

std::string configuration() {
    std::string text = codeplug::default_text();
    const size_t from = text.find("record 91 ");
    const size_t to = text.find("record 93 ");
    text.replace(from, to - from, kRecords);
    return text;
}

int scenario() {
    Shared &s = *shared();
    wait_for([] { return db_is_open(1); }, 5000);
    kthread_delay(200);
    in_task(TASK_PERS, [] {
        Shared &x = *shared();
        u16 n = 0;
        const NatFwdProfile *p = nat_fwd_profiles(&n);
        x.loaded = p != nullptr ? 1 : 0;
        x.count = n;
        for (u16 i = 0; i < n && i < MAX_PROFILES; ++i) {
            x.profiles[i] = p[i];
            for (u16 r = 0; r < p[i].rule_count && r < 4; ++r) {
                x.rules[i][r] = p[i].rules[r];
            }
        }
    });
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        Shared &x = *shared();
        const u16 link = net_link_add([](NetBuf *) {});
        net_link_set_ipaddr(link, 0x0A000005);
        net_link_set_netmask(link, 0xFFFFFF00);
        net_link_set_gateway(link, 0x0A000001);
        net_link_set_mtu(link, 576);
        net_link_enable_nat(link);
        nat_fwd_apply(link, 7);  // the profile no rule names: nothing
        const NatInterface *before = nat_record_of(net_link_netif(link));
        for (u32 i = 0; before != nullptr && i < NAT_ENTRIES; ++i) {
            x.empty_key_added += before->tcp[i].lifetime != 0 || before->udp[i].lifetime != 0;
        }
        nat_fwd_apply(link, 1);
        const NatInterface *r = nat_record_of(net_link_netif(link));
        for (u32 i = 0; r != nullptr && i < NAT_ENTRIES; ++i) {
            if (r->tcp[i].lifetime == NAT_STATIC_LIFETIME && x.tcp_count < 4) {
                x.tcp[x.tcp_count][0] = r->tcp[i].outside_port;
                x.tcp[x.tcp_count++][1] = r->tcp[i].inside_port;
            }
            if (r->udp[i].lifetime == NAT_STATIC_LIFETIME && x.udp_count < 4) {
                x.udp[x.udp_count][0] = r->udp[i].outside_port;
                x.udp[x.udp_count++][1] = r->udp[i].inside_port;
            }
        }
        net_link_remove(link);
    });
    s.done = 1;
    return 0;
}

}  // namespace

TEST(NatFwdBoot, TheStartLoadsTheRulesAndALinkGetsThoseOfItsKey) {
    std::memset(shared(), 0, sizeof(Shared));
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(configuration())).ended,
              sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.done, 1u);
    ASSERT_EQ(s.loaded, 1u);
    ASSERT_EQ(s.count, 3u);
    for (u32 i : {0u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.profiles[i].key, 1u);
        ASSERT_EQ(s.profiles[i].rule_count, 2u);  // the port-0 and protocol-9 rules are gone
        EXPECT_EQ(s.rules[i][0].protocol, 1u);     // TCP
        EXPECT_EQ(s.rules[i][0].outside_port, 80u);
        EXPECT_EQ(s.rules[i][0].inside_port, 8080u);
        EXPECT_EQ(s.rules[i][0].inside_address, 0x0A4D0001u);
        EXPECT_EQ(s.rules[i][1].protocol, 2u);     // both
        EXPECT_EQ(s.rules[i][1].outside_port, 5000u);
    }
    EXPECT_EQ(s.profiles[1].key, NAT_FWD_NO_PROFILE);  // key 7: no rule names it
    EXPECT_EQ(s.profiles[1].rule_count, 0u);
    EXPECT_EQ(s.empty_key_added, 0u);
    // The second profile of key 1 adds the same ports again: refused there, one entry each.
    ASSERT_EQ(s.tcp_count, 2u);
    EXPECT_EQ(s.tcp[0][0], 80u);
    EXPECT_EQ(s.tcp[0][1], 8080u);
    EXPECT_EQ(s.tcp[1][0], 5000u);
    EXPECT_EQ(s.tcp[1][1], 5001u);
    ASSERT_EQ(s.udp_count, 1u);
    EXPECT_EQ(s.udp[0][0], 5000u);
    EXPECT_EQ(s.udp[0][1], 5001u);
}
