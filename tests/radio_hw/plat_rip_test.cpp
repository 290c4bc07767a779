// tests/radio_hw/plat_rip_test.cpp: the default-route listener on the socket layer and the IP
// stack's in-process test link (10.1.2.0/24): the default route found in any entry, the expiry
// in virtual time, the unreachable metric, and the datagrams that must not move the route.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "radio_hw/plat_rip.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sockets/net_socket.h"
#include "tests/board/board_layer_fixture.h"

namespace {

constexpr u32 LINK = 0x0A010201;    // 10.1.2.1: the radio's side of the link
constexpr u32 ROUTER = 0x0A010209;  // 10.1.2.9: a router on the link
constexpr u32 OFF_LINK = 0x0A010309;

using Bytes = std::vector<u8>;
using Heard = std::vector<std::pair<u32, u32>>;
Heard g_heard;
void observer(u32 router, u32 metric) { g_heard.emplace_back(router, metric); }

std::function<void()> g_body;

// A RIP response: header (command, version, 0), then one 20-byte entry per (address, metric).
Bytes rip(const std::vector<std::pair<u32, u32>> &entries, u8 command = 2, u8 version = 1,
          u16 family = 2) {
    Bytes d = {command, version, 0, 0};
    for (auto [address, metric] : entries) {
        const u8 e[20] = {static_cast<u8>(family >> 8), static_cast<u8>(family), 0, 0,
                          static_cast<u8>(address >> 24), static_cast<u8>(address >> 16),
                          static_cast<u8>(address >> 8), static_cast<u8>(address),
                          0, 0, 0, 0, 0, 0, 0, 0,
                          static_cast<u8>(metric >> 24), static_cast<u8>(metric >> 16),
                          static_cast<u8>(metric >> 8), static_cast<u8>(metric)};
        d.insert(d.end(), e, e + 20);
    }
    return d;
}

class PlatRip : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        bind(TASK_SISCM_LOW_LATENCY);
        bind(TASK_PERS);
        if (net_test_clients() == 0) {
            in_task(TASK_PERS, [] { net_service_init(1, 1); });
        }
        net_test_add_address(LINK);
        g_heard.clear();
        in_task(TASK_SISCM_LOW_LATENCY, [] {
            plat_rip_reset_for_tests();
            plat_rip_start();
        });
        in_task(TASK_SISCM_LOW_LATENCY, [] { plat_rip_add_observer(observer); });
    }
    void TearDown() override {
        in_task(TASK_SISCM_LOW_LATENCY, [] { plat_rip_reset_for_tests(); });
        BoardLayerTest::TearDown();
    }
    static void bind(u32 task) {
        task_create(task, [](TaskMessage *) {});
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    static void in_task(u32 task, std::function<void()> body) {
        g_body = std::move(body);
        msg_post_call(task, [](void *) { g_body(); });
        run();
    }
    static void send(const Bytes &d, u32 from = ROUTER, u16 port = PLAT_RIP_PORT) {
        ASSERT_TRUE(net_test_datagram(PLAT_RIP_PORT, from, port, d.data(),
                                      static_cast<u16>(d.size())));
        run();
    }
};

TEST_F(PlatRip, ListensOnPort520AndAnnouncesTheDefaultRouteFromAnyEntry) {
    EXPECT_EQ(plat_rip_state(), 4u);
    EXPECT_EQ(g_heard, (Heard{{0, 16}})) << "a new observer hears the state at once";
    send(rip({{0, 3}}));
    send(rip({{0x0A000000, 1}, {0, 5}}));  // the second entry, at offset 24
    send(rip({{0x0A000000, 1}, {0, 5}}));  // unchanged: nobody is called
    EXPECT_EQ(g_heard, (Heard{{0, 16}, {ROUTER, 3}, {ROUTER, 5}}));
    EXPECT_TRUE(plat_rip_timer_running());

    // An observer added again is called once per change, not twice.
    in_task(TASK_SISCM_LOW_LATENCY, [] { plat_rip_add_observer(observer); });
    g_heard.clear();
    send(rip({{0, 7}}));
    EXPECT_EQ(g_heard, (Heard{{ROUTER, 7}}));
}

TEST_F(PlatRip, UnreachableStopsTheExpiryAndSilenceExpiresAfter180s) {
    send(rip({{0, 16}}));
    EXPECT_EQ(g_heard, (Heard{{0, 16}, {ROUTER, 16}})) << "announced once";
    EXPECT_FALSE(plat_rip_timer_running());
    advance_ms(PLAT_RIP_EXPIRY_MS + 1000);
    EXPECT_EQ(g_heard.size(), 2u) << "no expiry once unreachable";

    g_heard.clear();
    send(rip({{0, 2}}));
    advance_ms(PLAT_RIP_EXPIRY_MS - 1000);
    send(rip({{0, 2}}));  // a refresh restarts the 180 s
    advance_ms(PLAT_RIP_EXPIRY_MS - 1000);
    EXPECT_EQ(g_heard, (Heard{{ROUTER, 2}}));
    advance_ms(2000);
    EXPECT_EQ(g_heard, (Heard{{ROUTER, 2}, {ROUTER, 16}}));
    EXPECT_EQ(plat_rip_router(), ROUTER);
}

TEST_F(PlatRip, DatagramsOfTheWrongKindOrSourceAreDropped) {
    Bytes truncated = rip({{0x0A000000, 1}, {0, 1}});
    truncated.pop_back();
    Bytes short_one = rip({{0, 1}});
    short_one.resize(23);
    const struct {
        const char *what;
        Bytes datagram;
        u32 from;
        u16 port;
    } cases[] = {
        {"version 2", rip({{0, 1}}, 2, 2), ROUTER, PLAT_RIP_PORT},
        {"a request (command 1)", rip({{0, 1}}, 1), ROUTER, PLAT_RIP_PORT},
        {"under 24 bytes", short_one, ROUTER, PLAT_RIP_PORT},
        {"ends inside an entry", truncated, ROUTER, PLAT_RIP_PORT},
        {"family other than 2", rip({{0, 1}}, 2, 1, 7), ROUTER, PLAT_RIP_PORT},
        {"no default route", rip({{0x0A000000, 1}}), ROUTER, PLAT_RIP_PORT},
        {"a source off the link", rip({{0, 1}}), OFF_LINK, PLAT_RIP_PORT},
        {"a source port other than 520", rip({{0, 1}}), ROUTER, 5200},
        {"the link's broadcast address", rip({{0, 1}}), 0x0A0102FF, PLAT_RIP_PORT},
        {"the radio's own address", rip({{0, 1}}), LINK, PLAT_RIP_PORT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        send(c.datagram, c.from, c.port);
        EXPECT_EQ(g_heard, (Heard{{0, 16}}));
        EXPECT_EQ(plat_rip_metric(), 16u);
    }
    // A datagram the layer hands over without the stack's input has no link: dropped too.
    const Bytes good = rip({{0, 1}});
    in_task(TASK_SISCM_LOW_LATENCY, [&] {
        net_test_receive(net_test_socket_at(PLAT_RIP_PORT), good.data(),
                         static_cast<u16>(good.size()), ROUTER, PLAT_RIP_PORT);
    });
    EXPECT_EQ(g_heard, (Heard{{0, 16}}));
    send(good);
    EXPECT_EQ(g_heard, (Heard{{0, 16}, {ROUTER, 1}})) << "the listener still hears";
}

}  // namespace
