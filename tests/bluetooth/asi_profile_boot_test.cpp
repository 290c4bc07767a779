// tests/bluetooth/asi_profile_boot_test.cpp: the profile wrappers in the booted radio with the
// kit's virtual peers: service discovery's profile maps, the headset connection (busy answer,
// audio link opened and closed on the kit side, link loss) and a serial-port connection that
// receives the peer's bytes and learns of the peer's drop.
#include <gtest/gtest.h>

#include <cstring>

#include "bluetooth/asi_hsp.h"
#include "bluetooth/asi_spp.h"
#include "hooks/heap.h"
#include "tests/bluetooth/bt_boot_fixture.h"

namespace {

using namespace btboot;

struct Results {
    u32 found_hfp_hsp;
    u8 map_hfp_hsp[5];
    u8 map_data[5];
    u32 hsp_connected;
    u32 hsp_second_error;
    u32 audio_open;
    u32 peer_audio_open;
    u32 audio_closed;
    u32 peer_audio_after_close;
    u32 hsp_lost_error;
    u32 hsp_hfp_only_error;
    u32 ports;
    char port_name[41];
    u32 port_channel;
    u32 spp_connected;
    u32 rx_count;
    u8 rx[8];
    u32 spp_lost_error;
    u32 still_running;
};
Results *const g_r = shared_page<Results>();

volatile u32 g_flag;
AsiRequest g_req;
AsiService g_scan, g_hsp, g_hsp2, g_spp, g_rx;
u8 g_buffer[32];

void scan_briefly() {
    in_pers_until([] {
        asi_scan(&g_scan, [](AsiService *, u8, const AsiServiceValues *) {},
                 [](AsiService *, u32, u32) { g_flag = 1; }, 2000, 0, 0);
    }, &g_flag, 5000);
}

void discover(u64 address, u8 *map, u32 *found) {
    static u64 a;
    static u8 *m;
    static u32 *f;
    a = address;
    m = map;
    f = found;
    in_pers_until([] {
        asiSdap_discover(&g_req, [](AsiRequest *, u8, const AsiValues *v) {
            std::memcpy(m, v->bytes, 5);
            if (f != nullptr) {
                *f = v->u0;
            }
            g_flag = 1;
        }, a);
    }, &g_flag, 5000);
}

int scenario() {
    Results *r = g_r;
    if (bring_up() == 0) {
        return 1;
    }
    scan_briefly();
    discover(kHfpHsp, r->map_hfp_hsp, &r->found_hfp_hsp);
    discover(kData, r->map_data, nullptr);

    // The headset: connected; a second connection is busy.
    in_pers_until([] {
        asiHspAg_connect(&g_hsp,
                         [](AsiService *, u8, const AsiServiceValues *) {
                             g_r->hsp_connected = 1;
                             g_flag = 1;
                         },
                         [](AsiService *, u32 e, u32) { g_r->hsp_lost_error = e; }, kHeadset);
        asiHspAg_connect(&g_hsp2, [](AsiService *, u8, const AsiServiceValues *) {},
                         [](AsiService *, u32 e, u32) { g_r->hsp_second_error = e; }, kHeadset);
    }, &g_flag, 5000);
    in_pers_until([] {
        asiHspAg_request_audio(&g_req, [](AsiRequest *, u8, const AsiValues *v) {
            g_r->audio_open = v->u0;
            g_flag = 1;
        }, 1);
    }, &g_flag, 5000);
    r->peer_audio_open = btkit_peer_audio_open(kHeadset) ? 1 : 0;
    in_pers_until([] {
        asiHspAg_request_audio(&g_req, [](AsiRequest *, u8, const AsiValues *v) {
            g_r->audio_closed = v->u0 + 10;
            g_flag = 1;
        }, 0);
    }, &g_flag, 5000);
    r->peer_audio_after_close = btkit_peer_audio_open(kHeadset) ? 1 : 0;
    btkit_peer_link_loss(kHeadset);
    wait_for([] { return g_r->hsp_lost_error != 0; }, 2000);
    kthread_delay(20);
    // A hands-free-only device has no headset service: the connection fails.
    in_pers_until([] {
        asiHspAg_connect(&g_hsp, [](AsiService *, u8, const AsiServiceValues *) { g_flag = 1; },
                         [](AsiService *, u32 e, u32) {
                             g_r->hsp_hfp_only_error = e;
                             g_flag = 1;
                         },
                         kHfpOnly);
    }, &g_flag, 5000);

    // The data device's serial port.
    in_pers_until([] {
        asiSpp_discover_ports(&g_req, [](AsiRequest *, u8, const AsiValues *v) {
            g_r->ports = v->u0;
            if (v->list != nullptr) {
                std::memcpy(&g_r->port_channel, v->list, 4);
                std::memcpy(g_r->port_name, static_cast<u8 *>(v->list) + 4, 41);
                mem_free(v->list);
            }
            g_flag = 1;
        }, 0, kData);
    }, &g_flag, 5000);
    in_pers_until([] {
        asiSpp_connect(&g_spp,
                       [](AsiService *, u8, const AsiServiceValues *) {
                           g_r->spp_connected = 1;
                           g_flag = 1;
                       },
                       [](AsiService *, u32 e, u32) { g_r->spp_lost_error = e; }, kData,
                       g_r->port_channel);
    }, &g_flag, 5000);
    in_task(TASK_PERS, [] {
        asiSpp_poll(&g_spp, &g_rx,
                    [](AsiService *, u8, const AsiServiceValues *v) {
                        g_r->rx_count = v->u0;
                        std::memcpy(g_r->rx, g_buffer, 8);
                        g_flag = 1;
                    },
                    [](AsiService *, u32, u32) { g_flag = 1; }, sizeof g_buffer, g_buffer);
    });
    g_flag = 0;
    const u8 bytes[5] = {'h', 'e', 'l', 'l', 'o'};
    btkit_peer_send(kData, bytes, sizeof bytes);
    wait_for([] { return g_flag != 0; }, 2000);
    btkit_peer_link_loss(kData);
    wait_for([] { return g_r->spp_lost_error != 0; }, 2000);
    kthread_delay(20);
    r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

TEST(AsiProfileBoot, DiscoveryHeadsetAndSerialPortServeThePeers) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(options());
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    EXPECT_EQ(g_r->found_hfp_hsp, 1u);
    EXPECT_EQ(0, std::memcmp(g_r->map_hfp_hsp, "\x01\x01\x00\x00\x01", 5));
    EXPECT_EQ(0, std::memcmp(g_r->map_data, "\x00\x00\x01\x00\x01", 5));
    EXPECT_EQ(g_r->hsp_connected, 1u);
    EXPECT_EQ(g_r->hsp_second_error, static_cast<u32>(ASI_ERR_BUSY));
    EXPECT_EQ(g_r->audio_open, 1u);
    EXPECT_EQ(g_r->peer_audio_open, 1u);
    EXPECT_EQ(g_r->audio_closed, 10u);
    EXPECT_EQ(g_r->peer_audio_after_close, 0u);
    EXPECT_EQ(g_r->hsp_lost_error, static_cast<u32>(ASI_ERR_FAILED));
    EXPECT_EQ(g_r->hsp_hfp_only_error, static_cast<u32>(ASI_ERR_FAILED));
    EXPECT_EQ(g_r->ports, 1u);
    EXPECT_STREQ(g_r->port_name, "Serial Port");
    EXPECT_EQ(g_r->spp_connected, 1u);
    EXPECT_EQ(g_r->rx_count, 5u);
    EXPECT_EQ(0, std::memcmp(g_r->rx, "hello", 5));
    EXPECT_EQ(g_r->spp_lost_error, static_cast<u32>(ASI_ERR_FAILED));
    EXPECT_EQ(g_r->still_running, 1u);
}

}  // namespace
