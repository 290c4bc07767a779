// tests/bluetooth/btapp_powerdown_boot_test.cpp: the Bluetooth application's incoming connection
// requests and its part in the radio's power-down, in the booted radio. Made connectable by the
// user, the radio hears an unpaired headset ask to connect: the user interface is asked (event
// 23, 0x1D61) and, once the user accepts (request 21), the headset is paired and connected; an
// unpaired hands-free device's request the user rejects leaves it unconnected. Later the same
// headset, now paired and dropped, asks again and is taken at once without asking. An answer
// (request 21) with no question open, before the first request, repeated after the user's
// rejection, or after the watch ended, is refused with an event and accepts nothing. Then, while a
// scan runs, the radio powers down: the application's hook ends the scan, disconnects the
// headset, powers the stack off and finishes the power-down well before the sequence's 5 s
// timer; the start-up mode the user changed within the minute (still held back) and the known
// headset, marked was-connected, are on flash (the host flash inspector).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btapp_ops.h"
#include "features/feat_power.h"
#include "runtime/mailbox.h"
#include "runtime/timer.h"
#include "sim/fsinspect.h"
#include "storage/loader.h"
#include "tests/bluetooth/bt_boot_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

using namespace btboot;

struct Results {
    u32 early_answer_refused;
    u32 repeated_answer_refused;
    u32 ended_answer_refused;
    u32 accepted_by_stale_answer;
    u32 asked_for_headset;
    u32 headset_state;
    u32 headset_paired;
    u32 asked_for_handsfree;
    u32 handsfree_state;
    u32 asked_again;
    u32 reconnected_state;
    u32 scanning_at_request;
    u32 hooks_at_request;
    u64 request_ms;
    u64 stack_off_ms;   // the manager off, as the scenario or the final step saw it
    u64 hooks_done_ms;  // every hook done: the sequence's audio step begun
    u32 audio_open_after;
    u32 timer_took_it;
};
Results *const g_r = shared_page<Results>();

u8 state_of(u64 address) {
    const BtDevice *d = btlist_find(address);
    return d != nullptr ? d->state : 99;
}

// How many 0x1D61 the PERS task has handled.
u32 events_handled() {
    u32 n = 0;
    for (u32 i = 0; i < mbox_history_count(); ++i) {
        n += mbox_history_at(i)->id == BTAPP_MSG_EVENT ? 1 : 0;
    }
    return n;
}

// Request 21 with the given argument; true when the application refused it with an event.
bool answer_refused(u8 argument) {
    evlog_test_clear();
    evlog_test_forget_input_lines();
    ui_request(21, argument);
    return wait_for(
        [] {
            const EvlogTestRecord *e = evlog_test_last(0);
            return e != nullptr && e->line == BTAPP_EVLOG_UI_REQUEST && e->aux1 == 21;
        },
        2000);
}

// A peer asks to connect; true when the user interface was asked about it.
bool request_from(u64 address) {
    const u32 before = events_handled();
    btkit_peer_connect_request(address);
    return wait_for([before] { return events_handled() > before; }, 2000);
}

// Records what the scenario's polling saw, then what it may have missed: the final step can run in
// the same millisecond as the stack goes off.
void record_power_down_state() {
    Results *r = g_r;
    if (r->stack_off_ms == 0 && btapp_mgr_state() == BTMGR_OFF) {
        r->stack_off_ms = sys_time_ms();
        r->audio_open_after = btkit_peer_audio_open(kHeadset) ? 1 : 0;
    }
    if (r->hooks_done_ms == 0 && feat_shutdown_view().audio_steps != 0) {
        r->hooks_done_ms = sys_time_ms();
    }
}

// The power-down's final step: record the state as the radio leaves it, then restart as the
// sequence itself does.
void final_step(u32) {
    record_power_down_state();
    g_r->timer_took_it = evlog_test_seen(FEAT_POWER_EVLOG_TIMER) ? 1 : 0;
    sys_restart();
}

int scenario() {
    Results *r = g_r;
    board_set_bt_address(kAddress);
    ui_request(1, 0);
    ui_request(24, 1);  // connectable
    wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 30'000);
    kthread_delay(200);  // the connectable service and the request watch start

    // No request is open: an answer accepts nothing.
    r->early_answer_refused = answer_refused(1) ? 1 : 0;

    // An unpaired headset: the user is asked and accepts.
    r->asked_for_headset = request_from(kHeadset) ? 1 : 0;
    ui_request(21, 1);
    wait_for([] { return state_of(kHeadset) == 1; }, 30'000);
    wait_for([] { return btapp_operation() == BTOP_NONE; }, 30'000);
    r->headset_state = state_of(kHeadset);
    const BtDevice *h = btlist_find(kHeadset);
    r->headset_paired = h != nullptr ? h->paired : 99;

    // An unpaired hands-free device: the user rejects it.
    r->asked_for_handsfree = request_from(kHfpHsp) ? 1 : 0;
    ui_request(21, 0);
    kthread_delay(200);
    r->handsfree_state = state_of(kHfpHsp);
    // The user's answer came and went: a repeated answer is stale.
    r->repeated_answer_refused = answer_refused(1) ? 1 : 0;
    kthread_delay(200);
    r->accepted_by_stale_answer += state_of(kHfpHsp) != 0 ? 1 : 0;
    r->accepted_by_stale_answer += btapp_operation() != BTOP_NONE ? 1 : 0;

    // The paired headset drops and asks again: taken without asking.
    btkit_peer_link_loss(kHeadset);
    wait_for([] { return state_of(kHeadset) == 0; }, 3000);
    wait_for([] { return btapp_operation() == BTOP_NONE; }, 30'000);
    r->asked_again = request_from(kHeadset) ? 1 : 0;
    wait_for([] { return state_of(kHeadset) == 1; }, 30'000);
    wait_for([] { return btapp_operation() == BTOP_NONE; }, 30'000);
    r->reconnected_state = state_of(kHeadset);

    // A question left open when the radio stops being connectable is no longer answerable.
    (void)request_from(kHfpHsp);
    ui_request(24, 0);
    kthread_delay(200);
    r->ended_answer_refused = answer_refused(1) ? 1 : 0;
    kthread_delay(200);
    r->accepted_by_stale_answer += state_of(kHfpHsp) != 0 ? 1 : 0;

    // The start-up mode changes twice within the minute: the second change waits for its write.
    ui_request(2, 3);
    ui_request(2, 2);
    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 10'000);
    r->scanning_at_request = btapp_mgr_state() == BTMGR_SCANNING ? 1 : 0;
    r->hooks_at_request = feat_shutdown_view().hooks;
    r->request_ms = sys_time_ms();
    feat_shutdown_set_test_hooks({.final_action = final_step, .storage_flush = nullptr});
    feat_post_shutdown(FEAT_SHUTDOWN_RESTART);
    // The scenario watches until the sequence restarts the radio.
    for (;;) {
        record_power_down_state();
        r->timer_took_it = evlog_test_seen(FEAT_POWER_EVLOG_TIMER) ? 1 : 0;
        kthread_delay(1);
    }
}

std::string nv_of(sim::Board &board, u32 item) {
    std::string image = board.state_dir() + "/flash.img";
    std::string n = std::to_string(item);
    std::string nv = "nv";
    std::string prog = "fsinspect";
    char *argv[] = {prog.data(), image.data(), nv.data(), n.data()};
    testing::internal::CaptureStdout();
    const int rc = fsinspect::run(4, argv);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    return out;
}

TEST(BtappPowerDownBoot, IncomingRequestsAskTheUserAndThePowerDownDisconnectsAndSaves) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::Board board(options());
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::LOADER) << "code 0x" << std::hex << b.code;

    EXPECT_EQ(g_r->early_answer_refused, 1u);
    EXPECT_EQ(g_r->repeated_answer_refused, 1u);
    EXPECT_EQ(g_r->ended_answer_refused, 1u);
    EXPECT_EQ(g_r->accepted_by_stale_answer, 0u);
    EXPECT_EQ(g_r->asked_for_headset, 1u);
    EXPECT_EQ(g_r->headset_state, 1u);
    EXPECT_EQ(g_r->headset_paired, 1u);
    EXPECT_EQ(g_r->asked_for_handsfree, 1u);
    EXPECT_EQ(g_r->handsfree_state, 0u);
    EXPECT_EQ(g_r->asked_again, 0u) << "a paired device is taken without asking";
    EXPECT_EQ(g_r->reconnected_state, 1u);

    EXPECT_EQ(g_r->scanning_at_request, 1u);
    EXPECT_GE(g_r->hooks_at_request, 1u);
    ASSERT_NE(g_r->stack_off_ms, 0u) << "the stack was never powered off";
    EXPECT_EQ(g_r->audio_open_after, 0u) << "the headset's audio link stayed open";
    ASSERT_NE(g_r->hooks_done_ms, 0u);
    EXPECT_GE(g_r->hooks_done_ms, g_r->stack_off_ms) << "the hook finished before the stack was off";
    EXPECT_LT(g_r->hooks_done_ms - g_r->request_ms, static_cast<u64>(FEAT_SHUTDOWN_TIMER_MS));
    EXPECT_EQ(g_r->timer_took_it, 0u);

    // The held-back start-up mode (2) and the headset, marked was-connected, are on flash.
    EXPECT_EQ(nv_of(board, BTAPP_NV_SETTINGS), "NV item 19 (2 bytes): 02 00\n");
    const std::string known = nv_of(board, BTAPP_NV_KNOWN);
    ASSERT_EQ(known.rfind("NV item 18 (392 bytes): 01 ", 0), 0u) << known;
    // Entry 0 at offset 8: auto-connect, was-connected = 1, then the address at 16.
    const std::string entry = known.substr(std::string("NV item 18 (392 bytes): ").size() + 3 * 8);
    EXPECT_EQ(entry.substr(3, 2), "01") << known;
    EXPECT_EQ(entry.substr(3 * 8, 3 * 8 - 1), "00 00 A0 B0 C0 D0 00 01") << known;
}

}  // namespace
