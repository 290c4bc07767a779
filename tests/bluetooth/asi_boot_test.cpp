// tests/bluetooth/asi_boot_test.cpp: the Bluetooth service interface in the booted radio, with
// the kit's virtual peers: registration and the local address, the scan and its time-out, the
// pairings (a PIN the application gives, a wrong one, none, a peer that refuses), the paired
// list, the discoverable service's busy answer and time-out, an incoming connection accepted,
// and events a peer can cause (unknown events, reports of unknown handles) that never stop the
// radio.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bluetooth/bt_port.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "storage/nv_store.h"
#include "tests/bluetooth/bt_boot_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace btboot;

struct Results {
    u64 local;
    u32 found;
    u64 found_addresses[32];
    u32 scan_error;
    u32 pairs_empty;
    u32 pair_ok, pair_ok_status;
    char pin_seen[17];
    u32 nv17_has_link_key;
    u32 nv17_length;
    u32 pair_wrong, pair_wrong_status;
    u32 pair_none, pin_refused_event;
    u32 pair_refusing, pair_refusing_status;
    u32 pair_unknown;
    u32 pairs_after;
    u64 paired_address;
    char paired_name[33];
    u32 disc_first_result, disc_second_error, disc_second_value, disc_timeout_error;
    u64 request_address;
    char request_name[33];
    u32 accepted;
    u32 still_running;
};
Results *const g_r = shared_page<Results>();

volatile u32 g_flag;
AsiRequest g_req;
AsiService g_scan, g_disc1, g_disc2, g_watch;
const char *g_pin_answer;

void pin_watcher(u64 address, const char *) {
    if (g_pin_answer == nullptr) {
        asi_pin_refuse(address);
    } else {
        asi_pin_reply(address, g_pin_answer, static_cast<u32>(std::strlen(g_pin_answer)));
    }
}

u32 pair(u64 address, u32 *status) {
    static u64 a;
    static u32 result, st;
    a = address;
    in_pers_until([] {
        asi_pair(&g_req, [](AsiRequest *, u8, const AsiValues *v) {
            result = v->u0;
            st = v->u1;
            g_flag = 1;
        }, a);
    }, &g_flag, 10'000);
    if (status != nullptr) {
        *status = st;
    }
    return result;
}

u32 pair_list(u64 *first, char *name) {
    static u32 count;
    in_pers_until([] {
        asi_request_pair_list(&g_req, [](AsiRequest *, u8, const AsiValues *v) {
            count = v->u0;
            if (v->list != nullptr) {
                std::memcpy(&g_r->paired_address, v->list, 8);
                std::memcpy(g_r->paired_name, static_cast<u8 *>(v->list) + 8, 33);
                mem_free(v->list);
            }
            g_flag = 1;
        });
    }, &g_flag, 5000);
    (void)first;
    (void)name;
    return count;
}

int scenario() {
    Results *r = g_r;
    r->local = bring_up();
    if (r->local == 0) {
        return 1;
    }
    // Scan for 3 s: every peer reports, then the time-out ends the scan.
    in_pers_until([] {
        asi_scan(&g_scan,
                 [](AsiService *, u8, const AsiServiceValues *v) {
                     if (g_r->found < 32) {
                         g_r->found_addresses[g_r->found] = v->address;
                     }
                     ++g_r->found;
                 },
                 [](AsiService *, u32 e, u32) {
                     g_r->scan_error = e;
                     g_flag = 1;
                 },
                 3000, 1, 1);
    }, &g_flag, 10'000);

    r->pairs_empty = pair_list(nullptr, nullptr);

    in_task(TASK_PERS, [] { asi_watch_pin_requests(pin_watcher); });
    g_pin_answer = test_pin();
    r->pair_ok = pair(kPinPeer, &r->pair_ok_status);
    std::snprintf(r->pin_seen, sizeof r->pin_seen, "%s", btkit_peer_last_pin(kPinPeer));
    {
        // The pairing's settings came within a minute of the start's: held until the flush that
        // the power-down runs.
        in_task(TASK_PERS, [] { bt_cfg_flush(); });
        u8 item[BT_SETTINGS_ITEM_BYTES];
        nv_read(BT_NV_SETTINGS, item, sizeof item);
        r->nv17_length = be32_get(item);
        const std::string text(reinterpret_cast<char *>(item) + 4,
                               r->nv17_length <= 1500 ? r->nv17_length : 0);
        r->nv17_has_link_key = text.find("LinkKey") != std::string::npos ? 1 : 0;
    }
    g_pin_answer = "0000";
    r->pair_wrong = pair(kPinPeer, &r->pair_wrong_status);
    in_task(TASK_PERS, [] { asi_watch_pin_requests(nullptr); });
    r->pair_none = pair(kPinPeer, nullptr);
    r->pin_refused_event = evlog_test_seen(ASI_EVLOG_PIN_REFUSED) ? 1 : 0;
    r->pair_refusing = pair(kFailing, &r->pair_refusing_status);
    r->pair_unknown = pair(0x0000112233445566ULL, nullptr);  // never seen: no connection handle
    r->pairs_after = pair_list(nullptr, nullptr);

    // Discoverable: a second client is busy; the first ends at its time-out.
    in_pers_until([] {
        asi_make_discoverable(
            &g_disc1, [](AsiService *, u8, const AsiServiceValues *) { g_r->disc_first_result = 1; },
            [](AsiService *, u32 e, u32) {
                g_r->disc_timeout_error = e;
                g_flag = 1;
            },
            2000);
        asi_make_discoverable(
            &g_disc2, [](AsiService *, u8, const AsiServiceValues *) {},
            [](AsiService *, u32 e, u32 v) {
                g_r->disc_second_error = e;
                g_r->disc_second_value = v;
            },
            0);
    }, &g_flag, 5000);

    // An incoming connection request, watched and accepted.
    in_task(TASK_PERS, [] {
        asi_watch_connection_requests(
            &g_watch,
            [](AsiService *, u8, const AsiServiceValues *v) {
                g_r->request_address = v->address;
                std::memcpy(g_r->request_name, v->name, 33);
                asi_accept_connection(&g_req, [](AsiRequest *, u8, const AsiValues *av) {
                    g_r->accepted = av->u0 + 10;
                    g_flag = 1;
                }, v->address);
            },
            [](AsiService *, u32, u32) {});
    });
    g_flag = 0;
    btkit_peer_connect_request(kHeadset);
    wait_for([] { return g_flag != 0; }, 5000);

    // What a peer can bring about reaches no fatal path.
    asi_app_callback(1, 0, 0x4599, 3, nullptr);        // an unknown event
    asi_app_callback(1, 0, BTKIT_EV_PAIR_DONE, 0, nullptr);  // an end nobody waits for
    BtKitDeviceEvent odd{};
    odd.handle = 0x777;
    asi_app_callback(1, 0, BTKIT_EV_LINK_UP, 0, &odd);  // a handle the table lacks
    asi_app_callback(1, 0, BTKIT_EV_DEVICE_FOUND, 9, &odd);  // a value that should be 0
    kthread_delay(10);
    r->still_running = in_task(TASK_PERS, [] { return 7u; }) == 7u ? 1 : 0;
    return 0;
}

TEST(AsiBoot, TheServiceInterfaceServesThePeersAndNoPeerStopsTheRadio) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(options());
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    EXPECT_EQ(g_r->local, 0x001BDC0F1020ULL);

    EXPECT_EQ(g_r->found, 6u);
    EXPECT_EQ(g_r->found_addresses[0], kHeadset);
    EXPECT_EQ(g_r->scan_error, static_cast<u32>(ASI_ERR_TIMEOUT));
    EXPECT_EQ(g_r->pairs_empty, 0u);

    EXPECT_EQ(g_r->pair_ok, 2u);
    EXPECT_STREQ(g_r->pin_seen, test_pin());
    EXPECT_EQ(g_r->nv17_has_link_key, 1u);  // the kit's settings, link keys with them, in NV 17
    EXPECT_EQ(g_r->pair_wrong, 0u);
    EXPECT_EQ(g_r->pair_wrong_status, 5u);
    EXPECT_EQ(g_r->pair_none, 1u);  // a PIN was asked for and none given
    EXPECT_EQ(g_r->pin_refused_event, 1u);
    EXPECT_EQ(g_r->pair_refusing, 0u);
    EXPECT_EQ(g_r->pair_refusing_status, 7u);
    EXPECT_EQ(g_r->pair_unknown, 0u);
    EXPECT_EQ(g_r->pairs_after, 1u);
    EXPECT_EQ(g_r->paired_address, kPinPeer);
    EXPECT_STREQ(g_r->paired_name, "Pin E");

    EXPECT_EQ(g_r->disc_first_result, 1u);
    EXPECT_EQ(g_r->disc_second_error, static_cast<u32>(ASI_ERR_BUSY));
    EXPECT_EQ(g_r->disc_second_value, ASI_BUSY_VALUE);
    EXPECT_EQ(g_r->disc_timeout_error, static_cast<u32>(ASI_ERR_TIMEOUT));

    EXPECT_EQ(g_r->request_address, kHeadset);
    EXPECT_STREQ(g_r->request_name, "Headset A");
    EXPECT_EQ(g_r->accepted, 11u);
    EXPECT_EQ(g_r->still_running, 1u);
}

}  // namespace
