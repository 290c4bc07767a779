// tests/bluetooth/headset_route_boot_test.cpp: a call's audio route follows the headset in the
// booted radio. The virtual headset connects through the Bluetooth application: the audio side
// hears of the headset link, asks the Bluetooth task for the headset's audio link (the gateway
// opens it on the kit side) and the output selection turns to the headset, with its level (DSP
// command 87) and route (command 144) sent again. A group call received on the air is then
// audible while the output stays on the headset. The headset's link loss ends the route: the
// audio link is gone and the output is back on the loudspeaker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bluetooth/btapp.h"
#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btapp_ops.h"
#include "callctl/sess_mode.h"
#include "platform/hw/dsp/dsp_model.h"
#include "radio_hw/audio_out.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "tests/bluetooth/bt_boot_fixture.h"

namespace {

using namespace btboot;

// The output selection as the test saw it at one step.
struct Step {
    u32 word;
    u8 link_up;
    u8 wanted;
    u8 in_flight;
    u8 peer_audio;
    u32 level_cmds;  // command 87 sent since the step before
    u32 route_cmds;  // command 144 sent since the step before
};

struct Results {
    u32 step;
    Step before;     // channel settled, no headset
    Step connected;  // the headset connected
    Step in_call;    // a group call received
    u8 audible_in_call;
    Step after_loss;  // the headset's link lost
    u32 headset_state_after_loss;
    char lines[2][160];  // DSP trace lines of the selections
};
Results *const g_r = shared_page<Results>();

u32 g_87, g_144;

Step take(void) {
    const AudioOutView v = audio_out_view();
    Step s{v.word, v.hs_link_up, v.hs_wanted, v.hs_in_flight,
           static_cast<u8>(btkit_peer_audio_open(kHeadset) ? 1 : 0),
           dsp_model_count_of(87) - g_87, dsp_model_count_of(144) - g_144};
    g_87 = dsp_model_count_of(87);
    g_144 = dsp_model_count_of(144);
    return s;
}

// The user's volume as the radio services send it: {u8 level, u8 kind 0}.
void send_volume(u8 level) {
    u8 raw[12] = {};
    const TaskMessage head{12, 0x1832, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    raw[8] = level;
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
}

u32 word_now(void) { return audio_out_view().word; }

int scenario() {
    Results *r = g_r;
    // The channel settled and the receiver asks the DSP for units; the user's volume up.
    if (!boot_settled() || !wait_for([] { return sess_get_active_mode() == 1; }, 5'000) ||
        !wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000)) {
        return 1;
    }
    send_volume(20);
    r->step = 1;
    board_set_bt_address(kAddress);
    ui_request(1, 0);
    in_task(TASK_PERS, [] { (void)btapp_scan_start(); });
    wait_for([] { return btapp_mgr_state() == BTMGR_SCANNING; }, 10'000);
    if (!wait_for([] { return btapp_mgr_state() == BTMGR_READY; }, 60'000)) {
        return 2;
    }
    r->step = 2;
    r->before = take();
    dsp_model_clear_trace();

    // The headset: its link and audio link come up, and the output follows.
    select_named("Headset A");
    wait_for([] { return btapp_operation() == BTOP_NONE; }, 30'000);
    wait_for([] { return word_now() == AUDIO_OUT_HEADSET && btkit_peer_audio_open(kHeadset); },
             5000);
    kthread_delay(10);
    r->connected = take();
    r->step = 3;

    // A group call on the air is heard, on the headset.
    if (!air("play call tg=1 src=1234 for 2 s")) {
        return 3;
    }
    wait_for([] { return dsp_model_audible(); }, 2000);
    r->audible_in_call = dsp_model_audible() ? 1 : 0;
    r->in_call = take();
    kthread_delay(250);  // past the call's end
    r->step = 4;

    // The headset's link is lost: the route ends, the loudspeaker takes the audio again.
    btkit_peer_link_loss(kHeadset);
    wait_for([] { return word_now() == AUDIO_OUT_INTERNAL; }, 3000);
    kthread_delay(20);
    r->after_loss = take();
    const BtDevice *d = btlist_find(kHeadset);
    r->headset_state_after_loss = d != nullptr ? d->state : 99;
    keep_first_lines(r->lines, dsp_model_trace(), {"cmd 87", "cmd 144"});
    r->step = 5;
    return 0;
}

TEST(HeadsetRouteBoot, TheOutputFollowsTheHeadsetThroughACallAndItsLinkLoss) {
    std::memset(g_r, 0, sizeof *g_r);
    sim::BoardOptions o = options();
    o.air_scenario = sim::air::scenario_dir() + "/default.air";
    sim::Board board(o);
    ASSERT_EQ(codeplug::program(board, codeplug::default_images()).ended, sim::Ended::RETURNED);
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << b.code;
    const Results &r = *g_r;
    ASSERT_EQ(r.step, 5u);

    // Before: no headset output (none selected yet), no headset link, no audio link.
    EXPECT_NE(r.before.word, static_cast<u32>(AUDIO_OUT_HEADSET));
    EXPECT_EQ(r.before.link_up, 0);
    EXPECT_EQ(r.before.peer_audio, 0);

    // Connected: the headset link is up, audio is wanted, the gateway's request has completed
    // and the peer's audio link is open; the selection sent its level and route.
    EXPECT_EQ(r.connected.word, static_cast<u32>(AUDIO_OUT_HEADSET));
    EXPECT_EQ(r.connected.link_up, 1);
    EXPECT_EQ(r.connected.wanted, 1) << "a failed audio connect would have cleared the wish";
    EXPECT_EQ(r.connected.in_flight, 0);
    EXPECT_EQ(r.connected.peer_audio, 1);
    EXPECT_GE(r.connected.level_cmds, 1u);
    EXPECT_GE(r.connected.route_cmds, 1u);
    EXPECT_NE(std::string(r.lines[0]).find("host>dsp cmd 87"), std::string::npos)
        << "the DSP trace shows the level";
    EXPECT_NE(std::string(r.lines[1]).find("host>dsp cmd 144"), std::string::npos)
        << "and the route";

    // The call: audible, still on the headset.
    EXPECT_EQ(r.audible_in_call, 1);
    EXPECT_EQ(r.in_call.word, static_cast<u32>(AUDIO_OUT_HEADSET));
    EXPECT_EQ(r.in_call.peer_audio, 1);
    EXPECT_EQ(r.in_call.level_cmds, 0u) << "the call leaves the selection as it was";

    // Link loss: the route ends and the loudspeaker is selected again.
    EXPECT_EQ(r.after_loss.word, static_cast<u32>(AUDIO_OUT_INTERNAL));
    EXPECT_EQ(r.after_loss.link_up, 0);
    EXPECT_EQ(r.after_loss.peer_audio, 0);
    EXPECT_GE(r.after_loss.level_cmds, 1u);
    EXPECT_GE(r.after_loss.route_cmds, 1u);
    EXPECT_EQ(r.headset_state_after_loss, 0u);
}

}  // namespace
