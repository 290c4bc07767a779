// bench/nat_bench.cpp: packets per second through the radio's router with address translation
// and full tables: the stack of ip_router_test.cpp (an inside link with a terminal at
// 192.168.0.2, a translated outside link 10.0.0.5/24) on the board layer in one process, every
// packet through the interface's input, the input hook, the translation and the output
// interface. The output interfaces only count what they are given.
//   BM_NatOutFull: terminal datagrams of 32 flows, each with its entry in a full UDP table.
//   BM_NatInFull: answers to those 32 flows, translated back to the terminal.
//   BM_NatOutEvicting: a new flow every packet with the table full (entry 31 replaced each time).
//   BM_NatStaticIn: TCP segments to the static port 80 from any peer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "sockets/ip_hooks.h"
#include "sockets/ip_nat.h"
#include "sockets/net_socket.h"
#include "tests/sockets/ip_packets.h"
#include "tests/support/boot_ladder.h"

using namespace ippkt;

namespace {

constexpr uint32_t INSIDE_RADIO = 0xC0A80001;
constexpr uint32_t TERMINAL = 0xC0A80002;
constexpr uint32_t OUTSIDE = 0x0A000005;
constexpr uint32_t OUTSIDE_GW = 0x0A000001;
constexpr uint32_t PEER = 0x0A010101;

netif g_in, g_out;
uint64_t g_sent;

ip4_addr_t a4(uint32_t a) {
    ip4_addr_t x;
    ip4_addr_set_u32(&x, lwip_htonl(a));
    return x;
}

void add(netif &n, uint32_t a, uint32_t gw, uint16_t mtu) {
    const ip4_addr_t ip = a4(a), mask = a4(0xFFFFFF00), g = a4(gw);
    netif_add(&n, &ip, &mask, &g, nullptr,
              [](netif *x) -> err_t {
                  x->output = [](netif *, pbuf *, const ip4_addr_t *) -> err_t {
                      ++g_sent;
                      return ERR_OK;
                  };
                  return ERR_OK;
              },
              ip4_input);
    n.mtu = mtu;
    n.flags = NETIF_FLAG_LINK_UP | NETIF_FLAG_BROADCAST;
    netif_set_up(&n);
}

void receive(netif &n, const Bytes &b) {
    pbuf *p = pbuf_alloc(PBUF_RAW, uint16_t(b.size()), PBUF_RAM);
    std::memcpy(p->payload, b.data(), b.size());
    n.input(p, &n);
}

// The router with its UDP table filled by 32 flows (inside ports 5000..5031 to PEER:7) and the
// static TCP entry of port 80.
void set_up() {
    static bool once = false;
    if (!once) {
        once = true;
        boot_ladder_up(BootRung::BOARD);
        lwip_init();
        add(g_in, INSIDE_RADIO, TERMINAL, 1500);
        add(g_out, OUTSIDE, OUTSIDE_GW, 1500);
        netif_set_default(&g_out);
        ip_forward_set(1);
    }
    nat_remove_interface(&g_out);
    nat_add_interface(&g_out, 0);
    const uint32_t terminal = TERMINAL;
    ipnat_add_static_tcp_entry(&g_out, 80, NAT_PROTO_TCP, 8080, &terminal);
    for (uint16_t i = 0; i < NAT_ENTRIES; ++i) {
        receive(g_in, ipv4(UDP, TERMINAL, PEER, udp(uint16_t(5000 + i), 7, Bytes(64, 1))));
    }
}

void report(benchmark::State &state, uint64_t sent_before) {
    state.SetItemsProcessed(state.iterations());
    state.counters["packets/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["sent"] = double(g_sent - sent_before) / double(state.iterations());
}

void BM_NatOutFull(benchmark::State &state) {
    set_up();
    Bytes flows[NAT_ENTRIES];
    for (uint16_t i = 0; i < NAT_ENTRIES; ++i) {
        flows[i] = ipv4(UDP, TERMINAL, PEER, udp(uint16_t(5000 + i), 7, Bytes(64, 2)));
    }
    const uint64_t before = g_sent;
    uint32_t i = 0;
    for (auto _ : state) {
        receive(g_in, flows[i++ % NAT_ENTRIES]);
    }
    report(state, before);
}
BENCHMARK(BM_NatOutFull);

void BM_NatInFull(benchmark::State &state) {
    set_up();
    Bytes answers[NAT_ENTRIES];
    for (uint16_t i = 0; i < NAT_ENTRIES; ++i) {
        answers[i] = ipv4(UDP, PEER, OUTSIDE, udp(7, uint16_t(NAT_FIRST_PORT + i), Bytes(64, 3)));
    }
    const uint64_t before = g_sent;
    uint32_t i = 0;
    for (auto _ : state) {
        receive(g_out, answers[i++ % NAT_ENTRIES]);
    }
    report(state, before);
}
BENCHMARK(BM_NatInFull);

void BM_NatOutEvicting(benchmark::State &state) {
    set_up();
    // 4,096 flows in turn: each has lost its entry long before it comes again.
    static Bytes fresh[4096];
    for (uint16_t i = 0; i < 4096; ++i) {
        fresh[i] = ipv4(UDP, TERMINAL, PEER, udp(uint16_t(10000 + i), 7, Bytes(64, 4)));
    }
    const uint64_t before = g_sent;
    uint32_t i = 0;
    for (auto _ : state) {
        receive(g_in, fresh[i++ % 4096]);
    }
    report(state, before);
}
BENCHMARK(BM_NatOutEvicting);

void BM_NatStaticIn(benchmark::State &state) {
    set_up();
    const Bytes syn = ipv4(TCP, PEER, OUTSIDE, tcp(40000, 80));
    const uint64_t before = g_sent;
    for (auto _ : state) {
        receive(g_out, syn);
    }
    report(state, before);
}
BENCHMARK(BM_NatStaticIn);

}  // namespace

BENCHMARK_MAIN();
