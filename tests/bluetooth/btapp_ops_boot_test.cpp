// tests/bluetooth/btapp_ops_boot_test.cpp: the Bluetooth application's operations in the booted
// radio: selecting a found device pairs it (a PIN-asking device without a configured PIN or a
// prompt fails), discovers its services and connects it; a lost device is retried every 5 s
// and given up 100 s after the first attempt; a stored device the stack does not know is tried
// on start-up and dropped without harm.
#include <gtest/gtest.h>

#include <cstring>

#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btapp_ops.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/bluetooth/bt_boot_fixture.h"

namespace {

using namespace btboot;

struct Results {
    u32 asked_for_pin;
    u32 pin_peer_paired;
    u32 headset_paired;
    u8 headset_profiles[5];
    u32 state_after_select;
    u32 attempts_at_31s;
    u32 lost_at_31s;
    u32 lost_at_120s;
    u32 total_attempts;
    u32 stale_op_after;
    u32 still_running;
};
Results *const g_r = shared_page<Results>();

bool idle(void) {
    return wait_for([] { return btapp_operation() == BTOP_NONE; }, 30'000);
}

int scenario() {
    Results *r = g_r;
    board_set_bt_address(kAddress);
    // A stored device from an earlier run that the stack no longer knows, connected at the last
    // power-down; the start-up mode reconnects such devices.
    in_task(TASK_PERS, [] {
        u8 image[BTAPP_KNOWN_BYTES] = {};
        image[0] = 1;
        image[8 + 1] = 1;
        be64_put(image + 8 + 8, 0x0000DEADBEEF0001ULL);
        std::memcpy(image + 8 + 18, "Stale H", 8);
        const u8 settings[2] = {2, 0};
        if (nv_begin()) {
            nv_write(BTAPP_NV_KNOWN, image, sizeof image);
            nv_write(BTAPP_NV_SETTINGS, settings, sizeof settings);
            nv_end(nullptr);
        }
    });
    ui_request(1, 0);
    wait_for([] { return btapp_operation() == BTOP_NONE && btapp_mgr_state() == BTMGR_READY; },
             30'000);
    r->stale_op_after = btapp_operation();

    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 10'000);
    wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 60'000);

    // No PIN is configured; the unprogrammed radio asks the user, who ends the entry without one.
    select_named("Pin E");
    r->asked_for_pin = wait_for([] { return btapp_state() == 12; }, 10'000) ? 1 : 0;
    ui_request(17, 0);
    idle();
    const BtDevice *e = btlist_find(kPinPeer);
    r->pin_peer_paired = e != nullptr ? e->paired : 99;
    select_named("Headset A");
    idle();
    const BtDevice *a = btlist_find(kHeadset);
    r->headset_paired = a != nullptr ? a->paired : 99;
    if (a != nullptr) {
        std::memcpy(r->headset_profiles, a->link_status, 5);
    }
    r->state_after_select = btapp_state();

    // The headset goes out of range: its link drops and it stays unreachable.
    btkit_peer_set_reachable(kHeadset, false);
    btkit_peer_link_loss(kHeadset);
    wait_for([] { return btlist_find(kHeadset) != nullptr && btlist_find(kHeadset)->state == 0; },
             3000);
    in_task(TASK_PERS, [] { btapp_lost_add(kHeadset); });
    kthread_delay(3100);  // 31 s
    r->lost_at_31s = btapp_lost_list()->count;
    r->attempts_at_31s = btapp_lost_list()->count != 0 ? btapp_lost_list()->entries[0].attempts : 0;
    r->total_attempts = btapp_lost_list()->total_attempts;
    kthread_delay(8900);  // 120 s
    r->lost_at_120s = btapp_lost_list()->count;
    r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

TEST(BtappOpsBoot, SelectPairDiscoverAndReconnectOnTheVirtualClock) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(options());
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    EXPECT_EQ(g_r->stale_op_after, static_cast<u32>(BTOP_NONE));
    EXPECT_EQ(g_r->asked_for_pin, 1u);
    EXPECT_EQ(g_r->pin_peer_paired, 0u);  // no PIN configured, none entered: refused
    EXPECT_EQ(g_r->headset_paired, 1u);
    EXPECT_EQ(0, std::memcmp(g_r->headset_profiles, "\x01\x00\x00\x00\x01", 5));
    EXPECT_EQ(g_r->state_after_select, 8u);  // connected: idle again
    EXPECT_EQ(g_r->lost_at_31s, 1u);
    EXPECT_GE(g_r->attempts_at_31s, 5u);  // one every 5 s
    EXPECT_LE(g_r->attempts_at_31s, 6u);
    EXPECT_EQ(g_r->lost_at_120s, 0u);     // given up 100 s after the first attempt
    EXPECT_EQ(g_r->still_running, 1u);
}

}  // namespace
