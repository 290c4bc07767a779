// tests/bluetooth/btapp_link_boot_test.cpp: the Bluetooth application's profile side in the
// booted radio: a data device's "Serial Port" link becomes the far end of pipe port 13, which is
// assigned to the PPP data service (service 8), and the peer's LCP request is answered over it;
// a headset connects through HSP (its audio state follows), a hands-free device that also offers
// HSP falls back to HSP after the hands-free request's error 4 and 100 ms, and a link loss ends
// the headset's connection. A hands-free device that takes the hands-free link is searched for
// the tethering service by its UUID: its "Tethered01SPP" port becomes the tethering link on pipe
// port 13 for the data service, while a hands-free device without that service goes on to its
// own serial ports 200 ms later.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bluetooth/btapp.h"
#include "bluetooth/btapp_link.h"
#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btapp_ops.h"
#include "platform/byteorder.h"
#include "ports/portmgr.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "tests/bluetooth/bt_boot_fixture.h"

namespace {

using namespace btboot;

struct Results {
    u32 data_connected;
    u32 tether_assigned;
    u32 port13_service8;
    u32 answered;
    u8 answer[64];
    u32 headset_connected;
    u32 audio_up;
    u32 handsfree_connected;
    u32 after_loss_state;
    u32 still_running;
};
Results *const g_r = shared_page<Results>();

// Picks the device and waits for the operation to end.
void pick(const char *name) {
    select_named(name);
    wait_for([] { return btapp_operation() == BTOP_NONE; }, 30'000);
}

u8 state_of(u64 address) {
    const BtDevice *d = btlist_find(address);
    return d != nullptr ? d->state : 99;
}

// An HDLC-framed PPP packet (default escaping of control characters).
std::vector<u8> hdlc(const std::vector<u8> &payload) {
    u16 fcs = 0xFFFF;
    for (u8 b : payload) {
        fcs ^= b;
        for (int i = 0; i < 8; ++i) {
            fcs = (fcs & 1) != 0 ? static_cast<u16>((fcs >> 1) ^ 0x8408) : static_cast<u16>(fcs >> 1);
        }
    }
    fcs ^= 0xFFFF;
    std::vector<u8> body = payload;
    body.push_back(static_cast<u8>(fcs & 0xFF));
    body.push_back(static_cast<u8>(fcs >> 8));
    std::vector<u8> out{0x7E};
    for (u8 b : body) {
        if (b < 0x20 || b == 0x7E || b == 0x7D) {
            out.push_back(0x7D);
            out.push_back(static_cast<u8>(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0x7E);
    return out;
}

int scenario() {
    Results *r = g_r;
    board_set_bt_address(kAddress);
    ui_request(1, 0);
    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 10'000);
    wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 60'000);

    // The data device: paired, discovered, its "Serial Port" linked to pipe port 13.
    pick("Terminal D");
    r->data_connected = state_of(kData);
    r->tether_assigned = btapp_tether_assigned();
    wait_for([] { return portmgr_port_serves(8, 13) != 0; }, 2000);
    r->port13_service8 = portmgr_port_serves(8, 13);
    // The terminal starts PPP: its LCP Configure-Request crosses the port to the data service,
    // whose answer crosses back.
    const std::vector<u8> lcp =
        hdlc({0xFF, 0x03, 0xC0, 0x21, 0x01, 0x01, 0x00, 0x0A, 0x05, 0x06, 0x12, 0x34, 0x56, 0x78});
    btkit_peer_send(kData, lcp.data(), static_cast<u32>(lcp.size()));
    wait_for([] {
        g_r->answered += btkit_peer_take_sent(kData, g_r->answer + g_r->answered,
                                              static_cast<u32>(sizeof g_r->answer) - g_r->answered);
        return g_r->answered >= 8;
    }, 5000);

    // The headset.
    pick("Headset A");
    r->headset_connected = state_of(kHeadset);
    r->audio_up = btapp_headset_audio_is_up();
    // The hands-free device with HSP: error 4, then HSP 100 ms later.
    pick("Handsfree C");
    wait_for([] { return state_of(kHfpHsp) == 1; }, 5000);
    r->handsfree_connected = state_of(kHfpHsp);
    // A lost link ends the connection.
    btkit_peer_link_loss(kHfpHsp);
    wait_for([] { return state_of(kHfpHsp) == 0; }, 3000);
    r->after_loss_state = state_of(kHfpHsp);
    r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

TEST(BtappLinkBoot, TetheringHeadsetAndHandsFreeFallBack) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(options());
    std::string text = codeplug::default_text();
    const size_t at = text.find("record 236");
    const size_t enable = text.find("    2 = 0\n", at);
    ASSERT_NE(enable, std::string::npos);
    text.replace(enable, 10, "    2 = 1\n");  // the PPP data clients on
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    EXPECT_EQ(g_r->data_connected, 1u);
    EXPECT_EQ(g_r->tether_assigned, 1u);
    EXPECT_EQ(g_r->port13_service8, 1u);
    ASSERT_GE(g_r->answered, 8u);
    EXPECT_EQ(g_r->answer[0], 0x7E);  // a PPP frame from the radio's data service
    EXPECT_EQ(g_r->headset_connected, 1u);
    EXPECT_EQ(g_r->audio_up, 1u);
    EXPECT_EQ(g_r->handsfree_connected, 1u);
    EXPECT_EQ(g_r->after_loss_state, 0u);
    EXPECT_EQ(g_r->still_running, 1u);
}

// --- The tethering search of a hands-free device.

constexpr u64 kTether = 0x0000A0B0C0D00021ULL;   // hands-free link, tethering service port
constexpr u64 kHfpPort = 0x0000A0B0C0D00022ULL;  // hands-free link, only a plain serial port

struct TetherResults {
    u32 handsfree_up;
    u32 connected;
    u32 tether_assigned;
    u32 port13_service8;
    u32 answered;
    u8 answer[64];
    u32 plain_state_seen;
    u32 plain_tether_assigned;
    u32 plain_handsfree_up;
    u32 plain_after;
    u32 still_running;
};
TetherResults *const g_t = shared_page<TetherResults>();

void peers_with_handsfree_tethering() {
    add_peers();
    BtKitPeer t;
    t.address = kTether;
    std::snprintf(t.name, sizeof t.name, "Handsfree T");
    t.hfp = true;
    t.handsfree_link = true;
    t.service_port = true;
    std::snprintf(t.service_port_name, sizeof t.service_port_name, "Tethered01SPP");
    std::memcpy(t.service_uuid, BTAPP_TETHER_SERVICE_UUID, sizeof t.service_uuid);
    btkit_peer_add(t);
    BtKitPeer p;
    p.address = kHfpPort;
    std::snprintf(p.name, sizeof p.name, "Handsfree P");
    p.hfp = true;
    p.handsfree_link = true;
    p.spp = true;
    btkit_peer_add(p);
}

int tether_scenario() {
    TetherResults *r = g_t;
    board_set_bt_address(kAddress);
    ui_request(1, 0);
    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 10'000);
    wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 60'000);

    // The hands-free device without a tethering service: the filtered search finds no port, so
    // 200 ms later its own serial port is looked at (state 4), and no tethering link is made.
    select_named("Handsfree P");
    r->plain_state_seen = wait_for([] { return btapp_state() == 4; }, 5000) ? 1 : 0;
    wait_for([] { return btapp_operation() == BTOP_NONE; }, 30'000);
    r->plain_handsfree_up = btkit_peer_handsfree_up(kHfpPort) ? 1 : 0;
    r->plain_tether_assigned = btapp_tether_assigned();

    // The tethering device: the hands-free link, then its tethering port on pipe port 13.
    pick("Handsfree T");
    wait_for([] { return btapp_tether_assigned() != 0; }, 5000);
    r->handsfree_up = btkit_peer_handsfree_up(kTether) ? 1 : 0;
    r->plain_after = btkit_peer_handsfree_up(kHfpPort) ? 1 : 0;  // its link was ended first
    r->connected = state_of(kTether);
    r->tether_assigned = btapp_tether_assigned();
    wait_for([] { return portmgr_port_serves(8, 13) != 0; }, 2000);
    r->port13_service8 = portmgr_port_serves(8, 13);
    const std::vector<u8> lcp =
        hdlc({0xFF, 0x03, 0xC0, 0x21, 0x01, 0x01, 0x00, 0x0A, 0x05, 0x06, 0x12, 0x34, 0x56, 0x78});
    btkit_peer_send(kTether, lcp.data(), static_cast<u32>(lcp.size()));
    wait_for([] {
        g_t->answered += btkit_peer_take_sent(kTether, g_t->answer + g_t->answered,
                                              static_cast<u32>(sizeof g_t->answer) - g_t->answered);
        return g_t->answered >= 8;
    }, 5000);
    r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

TEST(BtappLinkBoot, AHandsFreeDevicesTetheringServiceIsFoundByItsUuid) {
    std::memset(g_t, 0, sizeof *g_t);
    sim::BoardOptions o = options();
    o.models_ready = [] {
        peers_with_handsfree_tethering();
        btctl_model_set_fault(knob());
    };
    sim::Board board(o);
    std::string text = codeplug::default_text();
    const size_t at = text.find("record 236");
    const size_t enable = text.find("    2 = 0\n", at);
    ASSERT_NE(enable, std::string::npos);
    text.replace(enable, 10, "    2 = 1\n");  // the PPP data clients on
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(tether_scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    EXPECT_EQ(g_t->plain_state_seen, 1u);
    EXPECT_EQ(g_t->plain_handsfree_up, 1u);
    EXPECT_EQ(g_t->plain_tether_assigned, 0u);
    EXPECT_EQ(g_t->handsfree_up, 1u);
    EXPECT_EQ(g_t->plain_after, 0u);
    EXPECT_EQ(g_t->connected, 1u);
    EXPECT_EQ(g_t->tether_assigned, 1u);
    EXPECT_EQ(g_t->port13_service8, 1u);
    ASSERT_GE(g_t->answered, 8u);
    EXPECT_EQ(g_t->answer[0], 0x7E);  // a PPP frame from the radio's data service
    EXPECT_EQ(g_t->still_running, 1u);
}

}  // namespace
