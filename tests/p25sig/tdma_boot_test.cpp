// tests/p25sig/tdma_boot_test.cpp: the booted radio among the air's trunked sites
// (sim/air/scenarios/trunk_sites.air) takes a two-slot channel with the Phase 2 test command on the
// traffic carrier of a site that announces IDEN_UP_TDMA, and hears a call on its slot: MAC_PTT
// and MAC_ACTIVE set the call's talkgroup and source and open the receive gate, MAC_END_PTT ends
// the call; a call with another colour code on the same slot is ignored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <optional>
#include <string>

#include "callctl/cp_chanstate.h"
#include "callctl/feat_rxgate.h"
#include "callctl/p25rx_events.h"
#include "callctl/sess_mode.h"
#include "console/cmdarg.h"
#include "console/console.h"
#include "p25sig/debug/p25p2_console.h"
#include "p25sig/tdma/tdma_mode.h"
#include "sim/air/site.h"
#include "platform/hw/dsp/dsp_model.h"
#include "tests/runtime/jq.h"
#include "tests/support/booted.h"
#include "tests/support/err_record.h"
#include "tests/support/trunk_boot.h"

namespace {

struct Shared {
    u32 step;
    u32 heard_group;
    u32 heard_source;
    u32 gate_opened;
    u32 ended;
    u32 other_colour_heard;
    u32 talkgroup;
    u16 algid_two_slot;
    u16 algid_other_mode;
    u16 algid_back;
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

constexpr u32 kSite = 1;           // site 2, the strongest
constexpr u16 kColour = 0x2A5;

void console(std::initializer_list<s32> values) {
    in_task(TASK_CP, [values] {
        static ConsoleCommandMessage c;
        static ConsoleCommandMessage r;
        c = {};
        r = {};
        cmdarg_init(&c.body.arg, CMDARG_TAG_INT);
        for (s32 v : values) {
            cmdarg_int_append(&c.body.arg, v);
        }
        cmdarg_reply_init(&r.body, P25P2_DEBUG_ID);
        p25p2_debug_console(&c, &r);
    });
}

u32 group_heard(void) {
    return in_task(TASK_CP, [] { return static_cast<u32>(cp_chanstate_get()->rx_talkgroup); });
}

int two_slot_call(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    s.step = 1;
    if (!air("site tdma " + std::to_string(kSite) + " 2 cc " + std::to_string(kColour))) {
        return 2;
    }
    const u32 hz = sim::air::site_traffic_hz(sim::air::sites()[kSite]);
    console({5, 10, 0xBEE00, 0x123, kColour});
    console({1, 0, static_cast<s32>(hz), 1});
    if (!wait_for([] { return in_task(TASK_CP, [] { return sess_get_active_mode(); }) == TDMA_MODE; },
                  5000)) {
        return 3;
    }
    s.step = 2;
    // A call to the radio's own talkgroup.
    const u32 tg = in_task(TASK_CP, [] { return static_cast<u32>(cp_chanstate_get()->talkgroup); });
    s.talkgroup = tg;
    if (!air("site tdmacall " + std::to_string(kSite) + " 1 " + std::to_string(tg) + " 2002 2000")) {
        return 4;
    }
    if (!wait_for([tg] { return group_heard() == tg; }, 2000)) {
        return 5;
    }
    s.heard_group = tg;
    s.heard_source = in_task(TASK_CP, [] { return cp_chanstate_get()->rx_source_unit; });
    s.gate_opened = wait_for([] { return in_task(TASK_CP, [] { return feat_rxgate_state().gate; }) == 1; },
                             1000) ? 1 : 0;
    s.ended = wait_for([] { return group_heard() == 0; }, 5000) ? 1 : 0;
    s.step = 3;
    if (!air("site tdmacall " + std::to_string(kSite) + " 1 301 2003 1000 cc 0x111")) {
        return 6;
    }
    s.other_colour_heard = wait_for([] { return group_heard() == 301; }, 2500) ? 1 : 0;
    s.step = 4;
    return 0;
}

// The two-slot channel selected, then the DSP takes no more frames: the slot reset of the
// deselect cannot reach it, and the radio stops (our own DSP went silent).
int silent_dsp_at_deselect(void) {
    if (!boot_settled()) {
        return 1;
    }
    const u32 hz = sim::air::site_traffic_hz(sim::air::sites()[kSite]);
    console({1, 0, static_cast<s32>(hz), 0});
    if (!wait_for([] { return in_task(TASK_CP, [] { return sess_get_active_mode(); }) == TDMA_MODE; },
                  5000)) {
        return 2;
    }
    dsp_model_knobs().frames_blocked = true;
    msg_post_call(TASK_CP, [](void *) {
        static ConsoleCommandMessage c;
        static ConsoleCommandMessage r;
        cmdarg_init(&c.body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&c.body.arg, 0);
        cmdarg_reply_init(&r.body, P25P2_DEBUG_ID);
        p25p2_debug_console(&c, &r);
    });
    kthread_delay(5000);  // the fatal ends the boot before this
    return 3;
}

// An encrypted call's end (mode event 10) with the key of algorithm 0x84 held: the algorithm id
// left afterwards.
u16 algid_after_key_end(u32 mode) {
    return in_task(TASK_CP, [mode] {
        cp_chanstate_modify()->rx_algid = 0x84;
        sess_mode_event(mode, P25RX_RESULT_RX_KEY_RELEASE, 0);
        return cp_chanstate_get()->rx_algid;
    });
}

// While the test holds the two-slot channel only the mode's key events reach the P25 receive
// events (a message event without its message, which they would take as fatal, stops at the
// test); the conventional channel's return hands every receive result to them again.
int test_hook(void) {
    Shared &s = *shared();
    if (!boot_settled()) {
        return 1;
    }
    const u32 hz = sim::air::site_traffic_hz(sim::air::sites()[kSite]);
    console({1, 0, static_cast<s32>(hz), 0});
    if (!wait_for([] { return in_task(TASK_CP, [] { return sess_get_active_mode(); }) == TDMA_MODE; },
                  5000)) {
        return 2;
    }
    in_task(TASK_CP, [] { sess_mode_event(TDMA_MODE, P25RX_RESULT_MESSAGE, 0); });
    s.algid_two_slot = algid_after_key_end(TDMA_MODE);
    s.algid_other_mode = algid_after_key_end(1);
    console({0});
    if (!wait_for([] { return in_task(TASK_CP, [] { return sess_get_active_mode(); }) != TDMA_MODE; },
                  5000)) {
        return 3;
    }
    kthread_delay(10);
    s.algid_back = algid_after_key_end(1);
    s.step = 1;
    return 0;
}

class TdmaBoot : public testing::Test {
  protected:
    std::optional<sim::Board> board;
    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        trunk_sites_board(board);
    }
};

}  // namespace

TEST_F(TdmaBoot, ACallOnTheSelectedSlotIsHeardAndAnotherColourCodeIgnored) {
    const sim::Boot r = board->boot(two_slot_call);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 4u) << "returned " << r.code;
    EXPECT_NE(shared()->talkgroup, 0u);
    EXPECT_EQ(shared()->heard_group, shared()->talkgroup);
    EXPECT_EQ(shared()->heard_source, 2002u);
    EXPECT_EQ(shared()->gate_opened, 1u);
    EXPECT_EQ(shared()->ended, 1u);
    EXPECT_EQ(shared()->other_colour_heard, 0u);
    EXPECT_FALSE(air_log_lines_with(*board, {"site 1 tdma call slot 1 tg", "src 2002 cc 677"}).empty());
}

TEST_F(TdmaBoot, ADspCommandThatFailsStopsTheRadioWithItsRecord) {
    const std::string err = testing::TempDir() + std::to_string(getpid()) + "_tdma_err1.json";
    const sim::Boot r = board->boot(silent_dsp_at_deselect);
    ASSERT_EQ(r.ended, sim::Ended::FATAL) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(board->boot(files_ready).ended, sim::Ended::RETURNED);
    ASSERT_TRUE(copy_err_file(*board, err));
    EXPECT_EQ(jq_file(err, ".type").out, "\"error\"");
    EXPECT_EQ(jq_file(err, ".info1").out, std::to_string(DSP_CMD_TDMA_RESET)) << "the command that failed";
    std::remove(err.c_str());
}

TEST_F(TdmaBoot, TheTestsChannelPassesOnlyTheKeyEventsUntilItIsGivenBack) {
    const sim::Boot r = board->boot(test_hook);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    ASSERT_EQ(shared()->step, 1u) << "returned " << r.code;
    EXPECT_EQ(shared()->algid_two_slot, 0xFFFF) << "the two-slot mode's key end released the key";
    EXPECT_EQ(shared()->algid_other_mode, 0x84) << "another mode's event stops at the test";
    EXPECT_EQ(shared()->algid_back, 0xFFFF) << "the receive results reach the P25 receive events again";
}
