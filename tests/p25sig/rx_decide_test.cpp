// tests/p25sig/rx_decide_test.cpp: the receive decisions the gate, the scan and the channel
// manager ask of the P25 layer: whether a received call may be heard, what a scan sees on the
// channel, whether a transmission may start now or must wait (and what ends the wait), and the
// loss of the signal that ends a call, and the air-interface log's lines of each receive-status
// change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "callctl/chan_record.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "p25sig/debug/p25log.h"
#include "p25sig/rx/p25rx.h"
#include "p25sig/trunking/p25rx_decide.h"
#include "p25sig/trunking/trunk_link.h"
#include "p25sig/trunking/trunk_site.h"
#include "tests/p25sig/p25sig_fixture.h"

namespace {

constexpr u16 NAC = 0x293;
constexpr u32 OWN = 1001;

class RxDecideTest : public P25SigTest {
  protected:
    void SetUp() override {
        P25SigTest::SetUp();
        in_cp([] {
            trunk_link_reset_for_tests();
            trunk_site_reset_for_tests();
            p25rx_decide_reset_for_tests();
            cp_set_chan_unit_id(OWN);
        });
    }
    void TearDown() override {
        in_cp([] {
            p25rx_access_cancel();
            p25rx_decide_reset_for_tests();
        });
        P25SigTest::TearDown();
    }

    // A clear group call to talkgroup 1 from unit 1234 on a conventional channel that listens
    // to NAC 0x293 with the full tests and talkgroup 1 selected, in P25 sync.
    static void conventional_call(P25ChannelState &s) {
        s.network_type = 0;
        s.audio_state = 2;
        s.dsp_activity = 2;
        s.receive_nac = NAC;
        s.nac_override = P25_NAC_NONE;
        s.last_nac = NAC;
        s.talkgroup = 1;
        s.rx_filter_level = 0;
        s.rx_call_flag = 1;
        s.rx_call_kind = 1;
        s.rx_talkgroup = 1;
        s.rx_source_unit = 1234;
        s.rx_target_unit = 0;
        s.rx_algid = 0x80;
    }

    static void advance(u64 ms) {
        kernel_advance_ms(ms);
        run();
    }

    static u32 decide(const std::function<void(P25ChannelState &)> &change,
                      u32 (*decision)(void) = p25rx_call_audio_allowed) {
        u32 r = 0;
        in_cp([&] {
            P25ChannelState *s = cp_chanstate_modify();
            conventional_call(*s);
            change(*s);
            r = decision();
        });
        return r;
    }
};

using Change = std::function<void(P25ChannelState &)>;

TEST_F(RxDecideTest, CallAudioOnAConventionalChannel) {
    const struct {
        const char *name;
        Change change;
        u32 allowed;
    } cases[] = {
        {"the selected talkgroup", [](P25ChannelState &) {}, 1},
        {"no call held", [](P25ChannelState &s) { s.rx_call_flag = 0; }, 0},
        {"another talkgroup", [](P25ChannelState &s) { s.rx_talkgroup = 7; }, 0},
        {"all talkgroups", [](P25ChannelState &s) { s.rx_talkgroup = 0xFFFF; }, 1},
        {"another talkgroup, addressed to us", [](P25ChannelState &s) { s.rx_talkgroup = 7; s.rx_target_unit = OWN; }, 1},
        {"another talkgroup, filter level 1", [](P25ChannelState &s) { s.rx_talkgroup = 7; s.rx_filter_level = 1; }, 1},
        {"a foreign NAC", [](P25ChannelState &s) { s.last_nac = 0x111; }, 0},
        {"a foreign NAC, filter level 1", [](P25ChannelState &s) { s.last_nac = 0x111; s.rx_filter_level = 1; }, 0},
        {"a foreign NAC, filter level 2", [](P25ChannelState &s) { s.last_nac = 0x111; s.rx_filter_level = 2; }, 1},
        {"a foreign NAC, receiver open to all", [](P25ChannelState &s) { s.last_nac = 0x111; s.receive_nac = P25_NAC_ANY_B; }, 1},
        {"encrypted, no key", [](P25ChannelState &s) { s.rx_algid = 0x84; }, 0},
        {"encrypted, key loaded", [](P25ChannelState &s) { s.rx_algid = 0x84; s.rx_key_flag = 1; }, 1},
        {"no algorithm yet, clear channel", [](P25ChannelState &s) { s.rx_algid = 0xFFFF; }, 0},
        {"no algorithm yet, secure channel", [](P25ChannelState &s) { s.rx_algid = 0xFFFF; s.secure_mark = 1; }, 1},
        {"unaddressed audio restricted", [](P25ChannelState &s) { s.rx_mode = 1; }, 0},
        {"unaddressed audio enabled", [](P25ChannelState &s) { s.rx_mode = 1; s.rx_mode_option = 1; }, 1},
        {"the call ended (kind 0)", [](P25ChannelState &s) { s.rx_call_kind = 0; }, 0},
        {"trunking signalling (kind 3)", [](P25ChannelState &s) { s.rx_call_kind = 3; }, 0},
        {"unit to unit, to us", [](P25ChannelState &s) { s.rx_call_kind = 2; s.rx_target_unit = OWN; }, 1},
        {"unit to unit, to another", [](P25ChannelState &s) { s.rx_call_kind = 2; s.rx_target_unit = 77; }, 0},
        {"interconnect", [](P25ChannelState &s) { s.rx_call_kind = 8; }, 1},
        {"data (kind 5)", [](P25ChannelState &s) { s.rx_call_kind = 5; }, 0},
        {"mixed channel in its analogue sub-mode", [](P25ChannelState &s) { s.network_type = 6; s.mixed_sub_mode = 1; }, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decide(c.change), c.allowed) << c.name;
    }
}

TEST_F(RxDecideTest, CallAudioOnATrunkedNetworkNeedsTheTrafficChannelARegistrationAndTheSite) {
    const auto trunked = [](u32 link, u32 assigned, u32 known) {
        return [=](P25ChannelState &s) {
            s.network_type = P25_NET_TRUNKED;
            s.assigned_unit_id = assigned;
            trunk_set_link_state(link);
            trunk_site_set_known_for_tests(known);
        };
    };
    const struct {
        const char *name;
        Change change;
        u32 allowed;
    } cases[] = {
        {"on traffic, registered, site known", trunked(TRUNK_LINK_ON_TRAFFIC, 2001, 1), 1},
        {"on the control channel", trunked(TRUNK_LINK_ON_CONTROL, 2001, 1), 0},
        {"not registered", trunked(TRUNK_LINK_ON_TRAFFIC, 0, 1), 0},
        {"site unknown", trunked(TRUNK_LINK_ON_TRAFFIC, 2001, 0), 0},
        {"our own call",
         [&](P25ChannelState &s) {
             trunked(TRUNK_LINK_ON_TRAFFIC, 2001, 1)(s);
             s.rx_source_unit = 2001;
         },
         0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decide(c.change), c.allowed) << c.name;
    }
    // The monitored talkgroup is heard off the traffic channel only through the wider question.
    in_cp([] { p25rx_set_monitored_group(9); });
    const Change monitored = [&](P25ChannelState &s) {
        trunked(TRUNK_LINK_ON_CONTROL, 2001, 1)(s);
        s.rx_talkgroup = 9;
    };
    EXPECT_EQ(decide(monitored), 0u);
    EXPECT_EQ(decide(monitored, p25rx_audio_allowed_or_monitored), 1u);
    EXPECT_EQ(decide([](P25ChannelState &s) { s.rx_talkgroup = 7; }, p25rx_audio_allowed_any), 1u)
        << "conventional channels are not the trunked layer's to refuse";
}

TEST_F(RxDecideTest, ScanActivity) {
    const struct {
        const char *name;
        Change change;
        u32 activity;
    } cases[] = {
        {"our talkgroup in sync", [](P25ChannelState &) {}, 1},
        {"no sync", [](P25ChannelState &s) { s.dsp_activity = 1; }, 0},
        {"no call held", [](P25ChannelState &s) { s.rx_call_flag = 0; }, 0},
        {"filter level 2 hears everything", [](P25ChannelState &s) { s.rx_filter_level = 2; s.last_nac = 0x111; }, 1},
        {"NAC unknown", [](P25ChannelState &s) { s.last_nac = P25_NAC_NONE; }, 0},
        {"a foreign NAC", [](P25ChannelState &s) { s.last_nac = 0x111; }, 2},
        {"no call kind at filter level 0", [](P25ChannelState &s) { s.rx_call_kind = 0; }, 0},
        {"no algorithm yet", [](P25ChannelState &s) { s.rx_algid = 0xFFFF; }, 0},
        {"another talkgroup", [](P25ChannelState &s) { s.rx_talkgroup = 7; }, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decide(c.change, p25rx_call_verdict), c.activity) << c.name;
    }
}

// ---- Transmit admission.

SessAdmissionQuery query(u32 kind, u32 value, u8 flag_a, u8 flag_b, u8 no_hook = 0) {
    return SessAdmissionQuery{kind, value, flag_a, flag_b, no_hook};
}

TEST_F(RxDecideTest, TheMixedChannelsDecisionByReceiveStatus) {
    // Conventional mixed channel, receive status from the DSP activity: 0 idle, 1 P25 signal
    // (sync after a status of 0), 2 another signal (preamble).
    const struct {
        const char *name;
        u32 activity;
        SessAdmissionQuery q;
        Change change;
        u32 answer;
    } cases[] = {
        {"wait for a signal, idle", 0, query(1, 0, 1, 1), {}, P25RX_ACCESS_WAIT},
        {"no check", 2, query(1, 0, 0, 0), {}, 0},
        {"type 12 is never held", 2, query(1, 12, 0, 1), {}, 0},
        {"kind 0", 2, query(0, 0, 0, 1), {}, 0},
        {"carrier lockout, another signal", 1, query(1, 0, 0, 1), {}, 0},
        {"kind 2 in preamble: not a P25 signal yet", 1, query(2, 0, 0, 1), {}, 0},
        {"kind 2, idle: wait", 0, query(2, 0, 0, 1), {}, P25RX_ACCESS_WAIT},
    };
    for (const auto &c : cases) {
        u32 r = 0;
        in_cp([&] {
            P25ChannelState *s = cp_chanstate_modify();
            conventional_call(*s);
            s->network_type = 2;
            s->dsp_activity = c.activity;
            if (c.change) {
                c.change(*s);
            }
            r = p25rx_access_decision_b(&c.q);
            p25rx_access_cancel();
        });
        EXPECT_EQ(r, c.answer) << c.name;
    }
}

TEST_F(RxDecideTest, AWaitingDecisionIsRepeatedOnceByTheNextReceiveStatusOrTheTimer) {
    const SessAdmissionQuery q = query(1, 0, 0, 1);
    u32 r = 0;
    // A trunked network on its control channel in preamble: wait for the receive status.
    in_cp([&] {
        P25ChannelState *s = cp_chanstate_modify();
        conventional_call(*s);
        s->network_type = P25_NET_TRUNKED;
        s->dsp_activity = 1;
        trunk_set_link_state(TRUNK_LINK_ON_CONTROL);
        r = p25rx_access_decision(&q);
        EXPECT_EQ(p25rx_access_decision(&q), P25RX_ACCESS_WAIT) << "asked again: one hook only";
    });
    EXPECT_EQ(r, P25RX_ACCESS_WAIT);
    // Sync: the hook repeats the request, which the channel manager answers from the skip.
    in_cp([&] {
        cp_chanstate_modify()->dsp_activity = 2;
        p25rx_on_rx_status_change(2);
        r = p25rx_access_decision(&q);
    });
    EXPECT_EQ(r, 4u) << "the repeat's own answer";
    in_cp([&] {
        p25rx_on_rx_status_change(2);  // the hook went with its first run
        r = p25rx_access_decision(&q);
    });
    EXPECT_EQ(r, 0u) << "sync on the control channel";

    // A wait nobody ends is repeated by the 1000 ms timer.
    in_cp([&] {
        cp_chanstate_modify()->dsp_activity = 1;
        r = p25rx_access_decision(&q);
    });
    EXPECT_EQ(r, P25RX_ACCESS_WAIT);
    advance(P25RX_ACCESS_WAIT_MS + 20);
    in_cp([&] { r = p25rx_access_decision(&q); });
    EXPECT_EQ(r, 4u);
    // A cancelled wait repeats nothing.
    in_cp([&] {
        r = p25rx_access_decision(&q);
        p25rx_access_cancel();
    });
    EXPECT_EQ(r, P25RX_ACCESS_WAIT);
    advance(P25RX_ACCESS_WAIT_MS + 20);
    in_cp([&] {
        p25rx_on_rx_status_change(1);
        cp_chanstate_modify()->dsp_activity = 2;
        r = p25rx_access_decision(&q);
    });
    EXPECT_EQ(r, 0u);
    // A wait decided by a later request leaves no hook behind to repeat (and refuse) anything.
    in_cp([&] {
        cp_chanstate_modify()->dsp_activity = 1;
        (void)p25rx_access_decision(&q);
        cp_chanstate_modify()->dsp_activity = 2;
        (void)p25rx_access_decision(&q);
        p25rx_on_rx_status_change(2);
        r = p25rx_access_decision(&q);
    });
    EXPECT_EQ(r, 0u);
}

TEST_F(RxDecideTest, TheLossOfTheSignalEndsTheHeldCall) {
    u32 before = 0;
    u32 after = 0;
    P25ChannelState s{};
    in_cp([&] {
        conventional_call(*cp_chanstate_modify());
        before = p25rx_call_audio_allowed();
        cp_chanstate_modify()->dsp_activity = 3;
        p25rx_on_rx_status_change(3);
        after = p25rx_call_audio_allowed();
        s = *cp_chanstate_get();
    });
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(s.rx_call_flag, 0);
    EXPECT_EQ(s.last_nac, P25_NAC_NONE) << "the digital call's unit is forgotten";
    EXPECT_EQ(in_cp_value(p25rx_last_rx_status), 0xFFu);
}

TEST_F(RxDecideTest, EveryReceiveStatusChangeIsLoggedWithItsPreambleAndStatusSymbolLines) {
    struct Case {
        u32 activity;
        u32 audio_state;  // 1 analogue, 2 digital
        u32 preamble;
        u32 status_symbol;  // the status reads 0xFF again
    };
    const Case cases[] = {{0, 2, 0, 1}, {1, 2, 1, 1}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 2, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.activity << " in audio state " << c.audio_state);
        p25log_view() = {};
        const u32 audio = c.audio_state;
        const u32 activity = c.activity;
        in_cp([audio, activity] {
            cp_chanstate_modify()->audio_state = audio;
            p25rx_on_rx_status_change(activity);
        });
        const P25LogView v = p25log_view();
        EXPECT_EQ(v.rs_lines, 1u);
        EXPECT_EQ(v.last_rs, c.activity);
        EXPECT_EQ(v.preamble_lines, c.preamble);
        EXPECT_EQ(v.status_symbol_lines, c.status_symbol);
        if (c.status_symbol != 0) {
            EXPECT_EQ(v.last_status_symbol, 0xFFu);
        }
    }
}

}  // namespace

// The P25 layer's start empties every hook (a one-shot wait left from before would repeat a
// request nobody makes any more), starts call processing (mode 1) and the trunking layer, logs
// the reset receive status, resets the air-interface log, loads the statistics and registers
// the trunking request type once however often it runs; a configuration that is not open gives
// its settings as 0.
TEST_F(RxDecideTest, TheLayerStartEmptiesTheHooksAndStartsItsPartsOnce) {
    static u32 runs;
    runs = 0;
    in_cp([] {
        trunk_add_link_hook([] { ++runs; });
        trunk_add_unit_hook([] { ++runs; });
        trunk_add_rx_hook([] { ++runs; }, 0);
        P25ChannelState *s = cp_chanstate_modify();
        s->trunk_reg_setting = 7;
        s->radio_setting_14 = 9;
        sess_register_mode(SESS_TYPE_TRUNKING, nullptr);
    });
    const P25LogView log = p25log_view();
    const u32 starts = trunk_link_view().starts;
    in_cp([] { p25_layer_start(); });
    in_cp([] {
        trunk_run_link_hooks();
        trunk_run_unit_hooks();
        p25rx_on_rx_status_change(2);
    });
    EXPECT_EQ(runs, 0u) << "no hook survives the start";
    const P25ChannelState s = in_cp_chanstate();
    EXPECT_EQ(s.trunk_reg_setting, 0);
    EXPECT_EQ(s.radio_setting_14, 0);
    EXPECT_EQ(trunk_link_view().starts, starts + 1);
    EXPECT_EQ(p25log_view().resets, log.resets + 1);
    EXPECT_EQ(p25log_view().last_status_symbol, 0xFFu);
    const ModeOps *call_processing = nullptr;
    const ModeOps *trunking = nullptr;
    in_cp([&] {
        call_processing = sess_get_mode_ops(1);
        trunking = sess_get_mode_ops(SESS_TYPE_TRUNKING);
        sess_register_mode(SESS_TYPE_TRUNKING, nullptr);
        p25_layer_start();
    });
    EXPECT_NE(call_processing, nullptr);
    EXPECT_NE(trunking, nullptr);
    in_cp([&] { trunking = sess_get_mode_ops(SESS_TYPE_TRUNKING); });
    EXPECT_EQ(trunking, nullptr) << "registered at the first start only";
}

// Call control's receive callbacks are in the table at most once however often they are added,
// and a removal takes them out.
TEST_F(RxDecideTest, ACallControlReceiveCallbackRunsOnceAChangeAndStopsWhenRemoved) {
    static u32 runs;
    runs = 0;
    static const TrunkRxHook hook = [] { ++runs; };
    in_cp([] {
        p25_layer_start();
        for (int i = 0; i < 8; ++i) {
            p25rx_hook_add(hook, 1);  // more often than the table has slots
        }
        p25rx_on_rx_status_change(2);
    });
    EXPECT_EQ(runs, 1u);
    in_cp([] {
        trunk_remove_rx_hook(hook);
        p25rx_on_rx_status_change(0);
    });
    EXPECT_EQ(runs, 1u);
}

// The loaded channel's call group is looked up once until the receive path resets: the first
// request hands the channel on, the others do nothing; after the reset the next one hands it on
// again.
TEST_F(RxDecideTest, TheGroupLookUpHandsTheChannelOnOnceUntilTheReceivePathResets) {
    static std::vector<u16> channels;
    channels.clear();
    in_cp([] {
        p25rx_set_group_lookup_sink([](u16 channel) { channels.push_back(channel); });
        p25rx_reset_unit_state();
        p25rx_request_group_lookup();
        p25rx_request_group_lookup();
    });
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0], in_cp_value(cp_get_chan_channel));
    in_cp([] {
        p25rx_reset_unit_state();
        p25rx_request_group_lookup();
        p25rx_set_group_lookup_sink(nullptr);
    });
    EXPECT_EQ(channels.size(), 2u);
}

// The talkaround flag is written into the P25 channel state and handed, with the loaded channel's
// simplex flag, to the trunking layer.
TEST_F(RxDecideTest, TheTalkaroundFlagReachesTheChannelStateAndTheTrunkingLayer) {
    for (const u32 flag : {1u, 0u, 7u}) {
        in_cp([&] { trunk_set_talkaround(flag); });
        const u8 want = flag != 0 ? 1 : 0;
        EXPECT_EQ(in_cp_chanstate().talkaround, want) << flag;
        EXPECT_EQ(trunk_link_view().talkaround, want) << flag;
        EXPECT_EQ(trunk_link_view().simplex, in_cp_value(cp_get_chan_simplex_flag));
    }
}
