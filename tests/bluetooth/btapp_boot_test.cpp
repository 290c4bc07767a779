// tests/bluetooth/btapp_boot_test.cpp: the Bluetooth application's core in the booted radio:
// started by the user interface's request 1, it loads its known devices (NV item 18), stores its
// settings (NV item 19), powers the stack up under its local name for a scan, merges the kit's
// paired list, renames a paired device (refused when the name is taken), and ignores a head's
// requests that cannot be run. A search's end, and a power-up request that ends a search, leave
// the manager's mode at 0, so the next search starts.
#include <gtest/gtest.h>

#include <cstring>

#include "bluetooth/btapp_mgr.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/bluetooth/bt_boot_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace btboot;

struct Results {
    u32 state_after_scan;
    u32 mode_after_scan;
    u32 mode_after_cut;      // a power-up request ended a running scan
    u32 state_after_cut;
    u32 rescanned;           // a search starts again afterwards
    u32 devices;
    u32 headset_paired;
    char name[41];
    u8 nv19[2];
    u32 nv19_valid;
    u32 rename_taken_kept;
    char nv18_name[33];
    u32 refused_event;
    u32 still_running;
};
Results *const g_r = shared_page<Results>();

void peers_with_paired_headset() {
    add_peers();
    BtKitPeer p;
    p.address = 0x0000A0B0C0D00009ULL;
    std::snprintf(p.name, sizeof p.name, "Known G");
    p.hsp = true;
    p.paired = true;
    btkit_peer_add(p);
}

int scenario() {
    Results *r = g_r;
    board_set_bt_address(kAddress);
    // A known device from an earlier run.
    in_task(TASK_PERS, [] {
        u8 image[BTAPP_KNOWN_BYTES] = {};
        image[0] = 1;
        be64_put(image + 8 + 8, 0x0000A0B0C0D00009ULL);
        std::memcpy(image + 8 + 18, "Known G", 8);
        if (nv_begin()) {
            nv_write(BTAPP_NV_KNOWN, image, sizeof image);
            nv_end(nullptr);
        }
    });
    ui_request(1, 0, nullptr);
    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 30'000);
    wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 60'000);
    r->state_after_scan = btapp_mgr_state();
    r->mode_after_scan = in_task(TASK_PERS, [] { return btapp_mgr_mode(); });
    // A power-up request while a search runs ends it: the search's mode ends with it.
    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 30'000);
    in_task(TASK_PERS, [] { btapp_power_on(); });
    r->state_after_cut = btapp_mgr_state();
    r->mode_after_cut = in_task(TASK_PERS, [] { return btapp_mgr_mode(); });
    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    r->rescanned = wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 30'000) ? 1 : 0;
    wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 60'000);
    r->devices = btlist_count();
    const BtDevice *g = btlist_find(0x0000A0B0C0D00009ULL);
    r->headset_paired = g != nullptr ? g->paired : 99;
    std::snprintf(r->name, sizeof r->name, "%s", btapp_local_name());
    r->nv19_valid = static_cast<u32>(nv_read(BTAPP_NV_SETTINGS, r->nv19, 2));

    ui_request(20, 0, "Terminal D");  // taken by another device: nothing changes
    r->rename_taken_kept = g != nullptr && std::strcmp(g->name, "Known G") == 0 ? 1 : 0;
    ui_request(20, 0, "My Headset");
    in_task(TASK_PERS, [] {
        u8 image[BTAPP_KNOWN_BYTES];
        btapp_known_encode(image);
        std::memcpy(g_r->nv18_name, image + 8 + 18, 32);
    });
    ui_request(18, 0, "1234");  // a PIN while none is asked for
    ui_request(99, 0, nullptr);  // no such request
    r->refused_event = evlog_test_seen(BTAPP_EVLOG_UI_REQUEST) ? 1 : 0;
    r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

TEST(BtappBoot, TheApplicationStartsScansMergesAndRenames) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::BoardOptions o = options();
    o.models_ready = [] {
        peers_with_paired_headset();
        btctl_model_set_fault(knob());
    };
    sim::Board board(o);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    EXPECT_EQ(g_r->state_after_scan, static_cast<u32>(BTMGR_READY));
    EXPECT_EQ(g_r->mode_after_scan, 0u) << "the search's end clears its mode";
    EXPECT_EQ(g_r->state_after_cut, static_cast<u32>(BTMGR_READY));
    EXPECT_EQ(g_r->mode_after_cut, 0u) << "a search ended by a power-up leaves no mode behind";
    EXPECT_EQ(g_r->rescanned, 1u) << "and the next search starts";
    EXPECT_EQ(g_r->devices, 7u);
    EXPECT_EQ(g_r->headset_paired, 1u);  // in NV 18 and in the kit's paired list
    EXPECT_STREQ(g_r->name, "P25");
    EXPECT_EQ(g_r->nv19_valid, 1u);
    EXPECT_EQ(g_r->nv19[0], 0);
    EXPECT_EQ(g_r->nv19[1], 0);
    EXPECT_EQ(g_r->rename_taken_kept, 1u);
    EXPECT_STREQ(g_r->nv18_name, "My Headset");
    EXPECT_EQ(g_r->refused_event, 1u);
    EXPECT_EQ(g_r->still_running, 1u);
}

}  // namespace
