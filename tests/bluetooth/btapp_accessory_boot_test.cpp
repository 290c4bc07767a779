// tests/bluetooth/btapp_accessory_boot_test.cpp: the accessory link of a headset that also offers
// a serial port, in the booted radio: picked by the user, the headset is paired, its audio link
// comes up and its first serial port becomes the accessory link (the operation ends with it up).
// What the headset sends there reaches the accessory command matcher (its commands loaded for
// the headset): bytes no command begins with are dropped, a command's text becomes its accessory
// command 0x1CCF, and the radio runs on. Disconnecting the headset ends the link and the
// matching.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bluetooth/btspp_cmd.h"
#include "bluetooth/btapp.h"
#include "bluetooth/btapp_link.h"
#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btapp_ops.h"
#include "runtime/mailbox.h"
#include "tests/bluetooth/bt_boot_fixture.h"

namespace {

using namespace btboot;

constexpr u64 kKeys = 0x0000A0B0C0D00011ULL;

struct Results {
    u32 connected;
    u32 link_up;
    u32 matching;
    u32 command_posted;
    u32 bytes;
    u32 link_after;
    u32 matching_after;
    u32 still_running;
};
Results *const g_r = shared_page<Results>();

void peers_with_keys_headset() {
    add_peers();
    BtKitPeer p;
    p.address = kKeys;
    std::snprintf(p.name, sizeof p.name, "Headset K");
    p.hsp = true;
    p.spp = true;
    std::snprintf(p.spp_name, sizeof p.spp_name, "Keys");
    btkit_peer_add(p);
}

u32 handled(MessageId id) {
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        n += mbox_history_at(i)->id == id ? 1 : 0;
    }
    return n;
}

void send_text(const std::string &text) {
    btkit_peer_send(kKeys, reinterpret_cast<const u8 *>(text.data()), static_cast<u32>(text.size()));
}

int scenario() {
    Results *r = g_r;
    board_set_bt_address(kAddress);
    ui_request(1, 0);
    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 10'000);
    wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 60'000);

    select_named("Headset K");
    wait_for([] { return btapp_operation() == BTOP_NONE; }, 30'000);
    const BtDevice *d = btlist_find(kKeys);
    r->connected = d != nullptr ? d->state : 99;
    r->link_up = btapp_accessory_link_up();
    r->matching = btspp_cmd_count();  // loaded from the configuration: none here
    in_task(TASK_PERS, [] {
        static const BtTextCommand kCommands[] = {{1, "AT+VGS=7", 1}, {0, "AT+VGS=0", 1}};
        btspp_cmd_load_for_tests(static_cast<u32>(kKeys >> 32), static_cast<u32>(kKeys), kCommands,
                                 2);
    });

    const u32 before = handled(BTAPP_MSG_ACCESSORY_COMMAND);
    send_text("xyzAT+VGS=7");
    r->command_posted =
        wait_for([before] { return handled(BTAPP_MSG_ACCESSORY_COMMAND) > before; }, 3000) ? 1 : 0;
    send_text(std::string(300, 'x'));
    wait_for([] { return btapp_accessory_bytes() >= 11 + 300; }, 3000);
    r->bytes = btapp_accessory_bytes();

    ui_request(10, 0);  // disconnect paired #0, the headset
    wait_for([] { return btapp_operation() == BTOP_NONE; }, 10'000);
    r->link_after = btapp_accessory_link_up();
    r->matching_after = btspp_cmd_count();
    r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

TEST(BtappAccessoryBoot, AHeadsetsSerialPortCarriesItsCommandsToTheMatcher) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::BoardOptions o = options();
    o.models_ready = [] {
        peers_with_keys_headset();
        btctl_model_set_fault(knob());
    };
    sim::Board board(o);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    EXPECT_EQ(g_r->connected, 1u);
    EXPECT_EQ(g_r->link_up, 1u);
    EXPECT_EQ(g_r->matching, 0u);
    EXPECT_EQ(g_r->command_posted, 1u);
    EXPECT_EQ(g_r->bytes, 11u + 300u);
    EXPECT_EQ(g_r->link_after, 0u);
    EXPECT_EQ(g_r->matching_after, 0u);
    EXPECT_EQ(g_r->still_running, 1u);
}

}  // namespace
