// tests/ui/screens/bt_status_boot_test.cpp: the Bluetooth state on the panel of a radio booted
// with the default configuration, the Bluetooth controller's model and the kit's virtual peers:
// - entering normal operation asks whether Bluetooth is ready (0x1D08); the answer (0x1D09) starts
//   the application with one request 1 (0x1D23), and the same answer again sends none;
// - state 3 (0x1D22) holds the event backlight and blinks bit 0 of the status mask (its phase
//   toggling every 500 ms), once, and leaving it ends both, the phase steady;
// - state 9 while the home screen is shown shows no link-state dialog (those show over the device
//   menus only), and the dispatcher is not busy once it returned;
// - the Bluetooth mode is kept in NV item 14 across a restart;
// - list kind 41 shows the peers the search found and a select connects the one at the cursor;
//   list kind 42 then names it with its state bits (0x1D10).
#include <gtest/gtest.h>

#include "tests/ui/screens/screen_boot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/platform_table.h"
#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btlist.h"
#include "platform/byteorder.h"
#include "sim/codeplug/program.h"
#include "storage/nv_store.h"
#include "tests/bluetooth/bt_boot_fixture.h"
#include "tests/support/booted.h"
#include "ui/engine/ui_light.h"
#include "ui/engine/uisvc.h"
#include "ui/engine/uimsg_clock_bt.h"
#include "ui/engine/uimsg_list.h"
#include "ui/engine/uisvc_bt.h"
#include "ui/screens/list_view.h"
#include "ui/screens/list_view_nav.h"
#include "ui/screens/scr_bt.h"
#include "ui/screens/scr_device_dialogs.h"
#include "ui/screens/scr_dialogs.h"
#include "ui/screens/scr_manager.h"

namespace {

// The requests' sub-address: a list client of its own, beside the views the application
// interface (sub-address 6) keeps open in the booted radio.
constexpr u8 kClient = 7;
// A reply to this test's client.
bool mine(const TaskMessage *m) { return uimsg_u8(m, 9) == kClient; }

constexpr u32 KEEP = 8;

struct Shared {
    u32 ready_requests;
    u32 ready, mode_code_first;
    u32 light_on, blink_on, light_again, blink_after_exit, light_after_exit;
    u32 phase_changes, phase_after_exit, phase_changes_after_exit;
    u32 screen_in_state3;
    u32 notice_busy_at_once, notice_busy_after, notice_screen;
    char notice_text[200];
    u32 nv14_valid, nv14;
    u32 opens;
    u8 open_result[KEEP][uimsg_1c51::BYTES];
    u32 reads;
    u8 entries[KEEP][uimsg_1c53::BYTES];
    u32 found_before_select;
    u32 connected_state;
    u32 details;
    u8 detail[uimsg_1d10::BYTES];
    u32 mode_code_after_restart;
};
Shared *const g_shared_at_start = shared_page<Shared>();
Shared &shared() { return *shared_page<Shared>(); }

void delay_ms(u32 ms) { kthread_delay((ms + KCLOCK_TICK_MS - 1) / KCLOCK_TICK_MS); }

// A request of the application interface (sub-address 6 in both address pairs).
void request(MessageId id, u32 length, void (*fill)(u8 *)) {
    alignas(8) u8 m[uimsg_1c52::BYTES] = {};
    const u8 node = board_local_platform();
    uimsg_set_head(m, id, length, UIMSG_KIND_STACK, node, kClient, node, kClient);
    fill(m);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(m));
}

u8 open_kind(u32 kind) {
    static u32 k;
    k = kind;
    const u32 before = shared().opens;
    request(uimsg_1c50::ID, uimsg_1c50::BYTES, [](u8 *b) {
        be32_put(b + uimsg_1c50::KIND, k);
        be16_put(b + uimsg_1c50::KEY, LIST_KEY_NONE);
    });
    wait_for([before] { return shared().opens > before; }, 2'000);
    return shared().open_result[before < KEEP ? before : KEEP - 1][uimsg_1c51::SLOT];
}

void read_first(u8 slot) {
    static u8 s;
    s = slot;
    const u32 before = shared().reads;
    request(uimsg_1c52::ID, uimsg_1c52::BYTES, [](u8 *b) {
        b[uimsg_1c52::SLOT] = s;
        be32_put(b + uimsg_1c52::ORIGIN, LIST_ORIGIN_FIRST);
        be16_put(b + uimsg_1c52::COUNT, 5);
    });
    wait_for([before] { return shared().reads > before; }, 2'000);
}

void bt_state(u32 state, const char *name = "") {
    static u32 st;
    static const char *nm;
    st = state;
    nm = name;
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<uimsg_1d22::BYTES> m(uimsg_1d22::ID);
        m.put32(uimsg_1d22::STATE, st);
        m.put_bytes(uimsg_1d22::NAME, nm, static_cast<u32>(std::strlen(nm)));
        uimsg_bt_status(m.msg());
        shared().notice_busy_at_once = scr_device_status_busy();
    });
}

// The blink phase sampled every 125 ms over two periods: how often it changed.
u32 phase_changes() {
    u32 changes = 0;
    u32 last = in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_status_blink_phase()}; });
    for (u32 i = 0; i < 8; ++i) {
        delay_ms(125);
        const u32 now = in_task(TASK_UIMMI_ENGINE, [] { return u32{scr_status_blink_phase()}; });
        changes += now != last ? 1 : 0;
        last = now;
    }
    return changes;
}

int first_boot() {
    Shared &s = shared();
    board_set_bt_address(btboot::kAddress);
    if (!settle_in_normal_mode()) {
        return 1;
    }
    wait_for([] { return in_task(TASK_UIMMI_ENGINE, [] { return u32{bt_ui_is_ready()}; }) != 0; },
             5'000);
    // The same answer again.
    in_task(TASK_UIMMI_ENGINE, [] {
        UiMessageBuf<uimsg_1d09::BYTES> m(uimsg_1d09::ID);
        m.put32(uimsg_1d09::READY, 1);
        uimsg_bt_ready(m.msg());
        shared().ready = bt_ui_is_ready();
        shared().mode_code_first = bt_ui_mode_code();
    });
    delay_ms(200);

    // State 3: the backlight's event hold and the blinking bit, once (the backlight in its
    // automatic mode, as a panel that has been lit by a key).
    in_task(TASK_UIMMI_ENGINE, [] { uisvc_backlight_auto_on(); });
    bt_state(3);
    in_task(TASK_UIMMI_ENGINE, [] {
        shared().light_on = ui_light_event_count();
        shared().blink_on = scr_status_blink_mask();
    });
    bt_state(3);
    in_task(TASK_UIMMI_ENGINE, [] { shared().light_again = ui_light_event_count(); });
    s.phase_changes = phase_changes();
    // A connection in progress brings the device search's list (screen 309) to the front (its
    // list open is held back below: the test runs the search itself); it is closed again so that
    // the state notice below is shown over the home screen.
    s.screen_in_state3 = in_task(TASK_UIMMI_ENGINE, [] { return scr_active_screen_id(); });
    in_task(TASK_UIMMI_ENGINE, [] {
        for (u32 i = 0; i < 4 && scr_active_screen_id() != SCR_SCREEN_HOME; ++i) {
            scr_window_destroy(scr_focus_window_get());
        }
    });
    delay_ms(300);
    bt_state(9, "Headset A");
    in_task(TASK_UIMMI_ENGINE, [] {
        shared().light_after_exit = ui_light_event_count();
        shared().blink_after_exit = scr_status_blink_mask();
        shared().phase_after_exit = scr_status_blink_phase();
    });
    s.phase_changes_after_exit = phase_changes();
    in_task(TASK_UIMMI_ENGINE, [] {
        Shared &t = shared();
        t.notice_busy_after = scr_device_status_busy();
        t.notice_screen = scr_active_screen_id();
        if (const UiDialogRecord *r = scr_dialog_of(scr_active_window()); r != nullptr) {
            for (const auto &line : r->lines) {
                const std::string joined = std::string(t.notice_text) + line + "|";
                std::snprintf(t.notice_text, sizeof t.notice_text, "%s", joined.c_str());
            }
        }
    });

    // The mode chosen on the panel goes to NV item 14.
    in_task(TASK_UIMMI_ENGINE, [] { bt_ui_set_mode(107); });
    wait_for([] {
        u8 b[4] = {};
        return nv_read(BT_UI_NV_MODE, b, 4) == 1 && be32_get(b) == 1;
    }, 3'000);
    {
        u8 b[4] = {};
        s.nv14_valid = static_cast<u32>(nv_read(BT_UI_NV_MODE, b, 4));
        s.nv14 = be32_get(b);
    }

    // The device search's list: the search entry while it runs, then the peers found.
    const u8 found = open_kind(41);
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 30'000);
    wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 60'000);
    delay_ms(500);
    read_first(found);
    s.found_before_select = in_task(TASK_PERS, [] { return btlist_exists() ? btlist_count_available() : 0u; });
    // Select the entry at the cursor (the first): it is connected.
    static u8 slot;
    slot = found;
    request(uimsg_1c56::ID, uimsg_1c56::BYTES, [](u8 *b) { b[uimsg_1c56::SLOT] = slot; });
    wait_for([] {
        return in_task(TASK_PERS, [] {
                   return btapp_paired_count() != 0 && btapp_paired_state(0) % 2 != 0 ? 1u : 0u;
               }) != 0;
    }, 60'000);
    // The known devices: the connected one, with its state bits.
    const u8 known = open_kind(42);
    slot = known;
    request(uimsg_1c57::ID, uimsg_1c57::BYTES, [](u8 *b) { b[uimsg_1c57::SLOT] = slot; });
    wait_for([] { return shared().details != 0; }, 2'000);
    return 0;
}

int second_boot() {
    board_set_bt_address(btboot::kAddress);
    if (!settle_in_normal_mode()) {
        return 1;
    }
    wait_for([] { return in_task(TASK_UIMMI_ENGINE, [] { return u32{bt_ui_is_ready()}; }) != 0; },
             5'000);
    shared().mode_code_after_restart = in_task(TASK_UIMMI_ENGINE, [] { return bt_ui_mode_code(); });
    return 0;
}

}  // namespace

extern "C" void __real__Z19pers_handle_messageP11TaskMessage(TaskMessage *message);
extern "C" void __wrap__Z19pers_handle_messageP11TaskMessage(TaskMessage *message) {
    Shared &s = shared();
    if (message->id == uimsg_1c50::ID && uimsg_u32(message, uimsg_1c50::KIND) == 41 &&
        uimsg_src_sub(message) != kClient) {
        return;  // the panel's own device search list: the test's search is the only one
    }
    if (message->id == uimsg_1d23::ID && uimsg_u32(message, uimsg_1d23::CODE) == 1) {
        ++s.ready_requests;
    } else if (message->id == uimsg_1c51::ID && mine(message) && s.opens < KEEP) {
        uimsg_copy_out(message, 0, s.open_result[s.opens++], uimsg_1c51::BYTES);
    } else if (message->id == uimsg_1c53::ID && mine(message) && s.reads < KEEP) {
        uimsg_copy_out(message, 0, s.entries[s.reads++], uimsg_1c53::BYTES);
    } else if (message->id == uimsg_1d10::ID && s.details == 0) {
        ++s.details;
        uimsg_copy_out(message, 0, s.detail, uimsg_1d10::BYTES);
    }
    __real__Z19pers_handle_messageP11TaskMessage(message);
}

namespace {

TEST(BtStatusBoot, ReadyStateThreeModeAndDeviceLists) {
    std::memset(&shared(), 0, sizeof(Shared));
    sim::Board board(btboot::options());
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(first_boot);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = shared();
    EXPECT_EQ(s.ready_requests, 1u) << "one request 1 for two identical 0x1D09";
    EXPECT_EQ(s.ready, 1u);
    EXPECT_EQ(s.light_on, 1u) << "state 3 holds the event backlight";
    EXPECT_EQ(s.blink_on, 1u) << "and blinks bit 0";
    EXPECT_EQ(s.light_again, 1u);
    EXPECT_EQ(s.light_after_exit, 0u);
    EXPECT_EQ(s.blink_after_exit, 0u);
    EXPECT_GE(s.phase_changes, 2u) << "the bit blinks every 500 ms";
    EXPECT_EQ(s.screen_in_state3, 309u) << "the device search's list comes to the front";
    EXPECT_EQ(s.phase_after_exit, 1u) << "nothing blinks: the phase is steady";
    EXPECT_EQ(s.phase_changes_after_exit, 0u);
    EXPECT_EQ(s.notice_busy_at_once, 0u);
    EXPECT_EQ(s.notice_busy_after, 0u);
    EXPECT_EQ(s.notice_screen, SCR_SCREEN_HOME) << s.notice_text;
    EXPECT_EQ(s.nv14_valid, 1);
    EXPECT_EQ(s.nv14, 1u);

    ASSERT_GE(s.reads, 1u);
    const u8 *e = s.entries[0];
    EXPECT_GE(s.found_before_select, 1u);
    ASSERT_GE(be16_get(e + uimsg_1c53::COUNT), 1);
    std::string names;
    for (u32 i = 0; i < be16_get(e + uimsg_1c53::COUNT); ++i) {
        names += reinterpret_cast<const char *>(e + uimsg_1c53::ITEMS + i * uimsg_1c53::ITEM_BYTES +
                                                list_item_rec::TEXT);
        names += ";";
    }
    EXPECT_NE(names.find("Headset A"), std::string::npos) << names;

    ASSERT_EQ(s.details, 1u);
    EXPECT_EQ(s.detail[uimsg_1d10::INDEX], 0);
    EXPECT_NE(be32_get(s.detail + uimsg_1d10::STATE) & 0x04u, 0u) << "connected: bit 2";
    EXPECT_STREQ(reinterpret_cast<const char *>(s.detail + uimsg_1d10::NAME),
                 reinterpret_cast<const char *>(e + uimsg_1c53::ITEMS + list_item_rec::TEXT));

    const sim::Boot again = board.boot(second_boot);
    ASSERT_EQ(again.ended, sim::Ended::RETURNED) << boot_end_name(again.ended) << " " << again.code;
    EXPECT_EQ(shared().mode_code_after_restart, 107u) << "the mode kept in NV item 14";
}

}  // namespace
