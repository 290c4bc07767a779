// tests/callctl/feat_rxgate_test.cpp: the receive-audio gate: its decision over the events, the
// receive modes, forced states and inhibit (one table), then the gate in the CP task against the
// DSP's model: received audio reaches the loudspeaker exactly while the gate is open.
#include <string>

#include "callctl/feat_rxgate.h"
#include "callctl/p25rx_events.h"
#include "radio_hw/audio_client.h"
#include "radio_hw/audio_levels.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/rf_sup.h"
#include "tests/callctl/cp_fixture.h"

namespace {

// The channels the table starts from.
FeatRxGateInputs idle() { return {.network_type = 0, .nac_accepted = 1, .call_audio_allowed = 1,
                                  .trunk_audio_allowed = 1}; }
FeatRxGateInputs analogue(u32 sql) {
    FeatRxGateInputs in = idle();
    in.audio_state = 1;
    in.network_type = 2;
    in.sql_state = sql;
    return in;
}
FeatRxGateInputs digital(u32 activity, u32 sql = 0) {
    FeatRxGateInputs in = idle();
    in.audio_state = 2;
    in.activity = activity;
    in.sql_state = sql;
    return in;
}
template <typename F>
FeatRxGateInputs with(FeatRxGateInputs in, F f) {
    f(in);
    return in;
}

struct Row {
    const char *what;
    u32 event;
    FeatRxGateInputs in;
    FeatRxGateState st;  // before the event (gate, mode word, inhibit, profile, forced, flags)
    const char *expect;  // per receive mode 0..3: o open, c close, - nothing
};

constexpr FeatRxGateState CLOSED{.gate = 0, .mode_word = 10};
constexpr FeatRxGateState OPEN{.gate = 1, .mode_word = 10};

}  // namespace

TEST(RxGateDecision, EventsByReceiveMode) {
    const Row rows[] = {
        {"idle channel: only mode 3", 8, idle(), CLOSED, "---o"},
        {"idle channel, mode 3 opens even while keyed", 8,
         with(idle(), [](auto &i) { i.tx_keyed = 1; }), CLOSED, "---o"},
        {"idle analogue network is not idle for the rule", 8,
         with(idle(), [](auto &i) { i.network_type = 1; }), CLOSED, "---o"},
        {"analogue, squelch open, no tone decoders", 8, analogue(1), CLOSED, "oooo"},
        {"transmitter keyed keeps it closed", 8,
         with(analogue(1), [](auto &i) { i.tx_keyed = 1; }), CLOSED, "----"},
        {"mode 3 waits out a session transition", 8,
         with(analogue(1), [](auto &i) { i.in_transition = 1; }), CLOSED, "ooo-"},
        {"analogue, squelch closed", 8, analogue(0), CLOSED, "---o"},
        {"analogue, squelch closed, gate was open", 8, analogue(0), OPEN, "ccc-"},
        {"squelch mode 3", 8, with(analogue(1), [](auto &i) { i.sql_mode = 3; }), CLOSED, "--oo"},
        {"subaudible configured, no match", 8,
         with(analogue(1), [](auto &i) { i.subaud_configured = 1; }), CLOSED, "--oo"},
        {"subaudible configured and matching", 8,
         with(analogue(1), [](auto &i) { i.subaud_configured = 1; i.subaud_match = 1; }), CLOSED,
         "oooo"},
        {"SIBT enabled, tone absent", 8,
         with(analogue(1), [](auto &i) { i.sibt_enabled = 1; }), CLOSED, "--oo"},
        {"SIBT absent but the subaudible decoder matches", 8,
         with(analogue(1), [](auto &i) { i.sibt_enabled = 1; i.subaud_configured = 1;
                                         i.subaud_match = 1; }), CLOSED, "oooo"},
        {"SIBT tone present opens mode 1 on a digital channel too", 8,
         with(digital(0, 1), [](auto &i) { i.sibt_enabled = 1; i.sibt_detected = 1; }), CLOSED,
         "-o-o"},
        {"digital call, squelch closed", 8, digital(2), CLOSED, "oooo"},
        {"digital call, NAC refused and call not allowed", 8,
         with(digital(2), [](auto &i) { i.nac_accepted = 0; i.call_audio_allowed = 0; }), CLOSED,
         "--oo"},
        {"digital call vetoed", 8, with(digital(2), [](auto &i) { i.gate_veto = 1; }), CLOSED,
         "o-oo"},
        {"digital, no call activity, squelch open", 8, digital(1, 1), CLOSED, "---o"},
        {"P25 flags A and B: the trunk check decides a digital call", 8,
         with(digital(2), [](auto &i) { i.trunk_audio_allowed = 0; }),
         FeatRxGateState{.gate = 0, .mode_word = 10, .p25_flag_a = 1, .p25_flag_b = 1}, "-ooo"},
        {"profile flag: scan must be unqualified", 8, analogue(1),
         FeatRxGateState{.gate = 0, .mode_word = 10, .profile_flag = 1}, "-ooo"},
        {"profile flag with an unqualified scan member", 8,
         with(analogue(1), [](auto &i) { i.scan_unqualified = 1; }),
         FeatRxGateState{.gate = 0, .mode_word = 10, .profile_flag = 1}, "oooo"},
        // Mode word 9 re-announces an open gate in mode 0 only.
        {"mode word 9, gate already open", 8, analogue(1),
         FeatRxGateState{.gate = 1, .mode_word = 9}, "o---"},
        {"event 9 sets mode word 9: squelch alone opens mode 1", 9,
         with(analogue(1), [](auto &i) { i.subaud_configured = 1; }), CLOSED, "oooo"},
        {"event 10 sets mode word 10", 10, analogue(1), FeatRxGateState{.gate = 1, .mode_word = 9},
         "----"},
        // Events that only apply on some channels.
        {"subaudible report on a digital channel is ignored", 3, digital(2), CLOSED, "----"},
        {"subaudible report on an analogue channel decides", 4, analogue(1), CLOSED, "oooo"},
        {"no subaudible report decides on analogue", 5, analogue(0), OPEN, "ccc-"},
        {"SIBT report on a digital channel is ignored", 6, digital(2), CLOSED, "----"},
        {"SIBT absent on analogue decides", 7, analogue(1), CLOSED, "oooo"},
        {"radio channel control on a digital conventional call is ignored", 11, digital(2), CLOSED,
         "----"},
        {"radio channel control on a trunked call decides", 12,
         with(digital(2), [](auto &i) { i.network_type = 3; }), CLOSED, "oooo"},
        // Inhibit and forced states.
        {"inhibit: nothing changes", 17, analogue(1), CLOSED, "----"},
        {"inhibit set: a later event changes nothing", 16, analogue(1),
         FeatRxGateState{.gate = 0, .mode_word = 10, .inhibit = 1}, "----"},
        {"event 18 clears inhibit and decides at once", 18, analogue(1),
         FeatRxGateState{.gate = 0, .mode_word = 10, .inhibit = 1}, "oooo"},
        {"forced open stays open", 8, analogue(0),
         FeatRxGateState{.gate = 1, .mode_word = 10, .forced = RXGATE_FORCE_OPEN}, "----"},
        {"forced closed stays closed", 8, analogue(1),
         FeatRxGateState{.gate = 0, .mode_word = 10, .forced = RXGATE_FORCE_CLOSED}, "----"},
    };
    for (const Row &r : rows) {
        std::string got;
        for (u32 mode = 0; mode < 4; ++mode) {
            FeatRxGateInputs in = r.in;
            in.rx_mode = mode;
            FeatRxGateState st = r.st;
            const RxGateAction a = feat_rxgate_decide(r.event, in, st);
            got += a == RxGateAction::OPEN ? 'o' : a == RxGateAction::CLOSE ? 'c' : '-';
            if (a != RxGateAction::NONE) {
                EXPECT_EQ(st.gate, a == RxGateAction::OPEN ? 1u : 0u) << r.what;
            }
        }
        EXPECT_EQ(got, r.expect) << r.what << " (event " << r.event << ")";
    }
    // Events with no effect of their own decide like event 8.
    for (u32 event : {0u, 1u, 2u, 13u, 14u, 15u, 16u}) {
        FeatRxGateState st = CLOSED;
        EXPECT_EQ(feat_rxgate_decide(event, analogue(1), st), RxGateAction::OPEN) << event;
    }
    // Events 17 and 18 set and clear inhibit, 9 and 10 the mode word.
    FeatRxGateState st = CLOSED;
    feat_rxgate_decide(17, idle(), st);
    EXPECT_EQ(st.inhibit, 1);
    feat_rxgate_decide(18, idle(), st);
    EXPECT_EQ(st.inhibit, 0);
    feat_rxgate_decide(9, idle(), st);
    EXPECT_EQ(st.mode_word, 9u);
}

namespace {

constexpr u32 kVolume = 20;

class RxGateTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        audio_routes_reset_for_test();
        audio_client_reset_for_test();
        feat_rxgate_reset_for_test();
        seen().clear();
        in_cp([] {
            audio_routes_init();
            audio_side_a_enable();
            audio_levels_init(0);
            audio_set_level1(kVolume);  // the user's volume: a closed gate still gives level 0
            audio_res_init();
            audio_vact_init();
            feat_rxgate_init();
        });
    }
    void TearDown() override {
        rf_stats_ops().destroy();  // the RF start's statistics table lives in this kernel's heap
        CpTest::TearDown();
    }
    static std::vector<u32> &seen() {
        static std::vector<u32> v;
        return v;
    }
    static void client(const u32 *state) { seen().push_back(*state); }
    // The channel carries a digital call (activity 2) or not (0), then the event.
    void channel(u32 activity, u32 event) {
        in_cp([=] {
            P25ChannelState *cs = cp_chanstate_modify();
            cs->audio_state = 2;
            cs->dsp_activity = activity;
            feat_rxgate_update(event);
        });
    }
};

}  // namespace

TEST_F(RxGateTest, AudioIsHeardExactlyWhileTheGateIsOpen) {
    EXPECT_EQ(feat_rxgate_closed(), 1u);
    EXPECT_FALSE(dsp_model_audible()) << "the closed gate released its element after start";
    const FeatRxGateClientFn fn = client;
    threads.run([&] { feat_rxgate_post_client(&fn); });
    channel(2, RXGATE_EV_P25_EVENTS);
    EXPECT_EQ(feat_rxgate_closed(), 0u);
    EXPECT_TRUE(dsp_model_audible());
    EXPECT_EQ(p25_receiver_log().last_unmute, 1u);
    EXPECT_EQ(p25_receiver_log().last_mute_value, RXGATE_EV_P25_EVENTS);

    channel(0, RXGATE_EV_P25RX_14);
    EXPECT_EQ(feat_rxgate_closed(), 1u);
    EXPECT_FALSE(dsp_model_audible()) << "released 50 ms after the close";

    channel(0, RXGATE_EV_INHIBIT);
    channel(2, RXGATE_EV_P25_EVENTS);
    EXPECT_FALSE(dsp_model_audible()) << "inhibited";
    channel(2, RXGATE_EV_UNINHIBIT);
    EXPECT_TRUE(dsp_model_audible());
    EXPECT_EQ(seen(), (std::vector<u32>{1, 0, 1}));

    in_cp([] { feat_rxgate_force(RXGATE_FORCE_CLOSED); });
    channel(2, RXGATE_EV_P25_EVENTS);
    EXPECT_FALSE(dsp_model_audible()) << "forced closed";
    in_cp([] { feat_rxgate_force(RXGATE_FORCE_NONE); });
    EXPECT_TRUE(dsp_model_audible()) << "the decision runs again when the force ends";
}

// The voice-activity arbiter behind the gate: the loudspeaker goes to the highest-priority source
// unless a blocker of at least its priority holds it; the level follows the output bits.
TEST_F(RxGateTest, TheArbiterHandsTheLoudspeakerByPriority) {
    constexpr u32 kAnnouncement = 13;  // client id 13, priority 14
    channel(2, RXGATE_EV_P25_EVENTS);
    AudioClientView v = audio_client_view();
    EXPECT_EQ(v.current, audio_client_index(AUDIO_CLIENT_RX_GATE));
    EXPECT_EQ(v.output_bits, AUDIO_OUT_VOICE);
    EXPECT_EQ(audio_level_applied(), kVolume);

    in_cp([] { audio_vact_blocker_update(kAnnouncement, 1); });
    EXPECT_EQ(audio_level_applied(), 0u) << "a blocker above the gate mutes it";
    EXPECT_FALSE(dsp_model_audible());
    in_cp([] { audio_vact_blocker_update(kAnnouncement, 0); });
    EXPECT_TRUE(dsp_model_audible());

    in_cp([] { audio_vact_source_update(kAnnouncement, 1); });
    v = audio_client_view();
    EXPECT_EQ(v.current, audio_client_index(kAnnouncement)) << "the gate released to it";
    EXPECT_EQ(v.output_bits, AUDIO_OUT_ANNOUNCEMENT | AUDIO_OUT_VOICE);
    EXPECT_EQ(audio_level_applied(), AUDIO_LEVEL_DEFAULT) << "announcements: the higher level";

    in_cp([] { audio_vact_source_update(kAnnouncement, 0); });
    channel(0, RXGATE_EV_P25RX_14);
    EXPECT_EQ(audio_client_view().current, AUDIO_CLIENT_NONE);
    EXPECT_EQ(audio_level_applied(), 0u);
}

// The voice-activity observers: told of each change of the arbiter's result with the masks, an
// observer registered twice is told once, a removed one no more.
std::vector<std::pair<u32, u16>> g_told;
void vact_observer(u32 active, const u16 *sources, const u16 *) { g_told.emplace_back(active, *sources); }
TEST_F(RxGateTest, TheVoiceActivityObserversAreToldOfEachChangeOfTheResult) {
    g_told.clear();
    threads.run([] {
        audio_vact_post_observer_add(vact_observer);
        audio_vact_post_observer_add(vact_observer);
    });
    channel(2, RXGATE_EV_P25_EVENTS);
    ASSERT_EQ(g_told.size(), 1u);
    EXPECT_EQ(g_told[0].first, 1u);
    EXPECT_NE(g_told[0].second, 0u) << "the source mask of the open gate";
    channel(2, RXGATE_EV_P25_EVENTS);  // no change of the result: nobody is told
    EXPECT_EQ(g_told.size(), 1u);
    channel(0, RXGATE_EV_P25RX_14);
    ASSERT_EQ(g_told.size(), 2u);
    EXPECT_EQ(g_told[1].first, 0u);
    threads.run([] { audio_vact_post_observer_remove(vact_observer); });
    channel(2, RXGATE_EV_P25_EVENTS);
    EXPECT_EQ(g_told.size(), 2u);
}

TEST_F(RxGateTest, ClientsAndOutOfRangeInput) {
    in_cp([] {
        feat_rxgate_add_client(client);
        feat_rxgate_add_client(client);
        feat_rxgate_remove_client(client);
        feat_rxgate_subaud_report(7);
    });
    EXPECT_TRUE(recorded(RXGATE_EVLOG_CLIENT_TWICE));
    EXPECT_TRUE(recorded(RXGATE_EVLOG_SUBAUD_REPORT));
    channel(2, RXGATE_EV_P25_EVENTS);
    EXPECT_EQ(seen(), std::vector<u32>{1}) << "one of the two registrations is left";
    EXPECT_EXIT(in_cp([] {
                    for (u32 i = 0; i <= FEAT_RXGATE_CLIENTS; ++i) {
                        feat_rxgate_add_client(client);
                    }
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(FEAT_RXGATE_CLIENTS, 0));
    EXPECT_EXIT(in_cp([] { feat_rxgate_update(FEAT_RXGATE_EVENTS); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(19, 18));
}

// The P25 receive events' channel-type event (2) gives the gate event 16 only when the audio state
// changed (argument 1): a digital call then opens the gate.
TEST_F(RxGateTest, TheChannelTypeEventGivesGateEvent16OnlyOnAChange) {
    in_cp([] {
        P25ChannelState *cs = cp_chanstate_modify();
        cs->audio_state = 2;
        cs->dsp_activity = 2;
        p25rx_handle_result(1, P25RX_RESULT_CHANNEL_TYPE, 0);
    });
    EXPECT_EQ(feat_rxgate_closed(), 1u);
    in_cp([] { p25rx_handle_result(1, P25RX_RESULT_CHANNEL_TYPE, 1); });
    EXPECT_EQ(feat_rxgate_closed(), 0u);
    EXPECT_EQ(p25_receiver_log().last_mute_value, RXGATE_EV_P25_EVENTS);
}
