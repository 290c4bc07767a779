// tests/callctl/cp_conv_test.cpp: conventional mode control in the CP task: how the DSP's
// activity reports move the audio on a mixed channel, the scan engine's hold, the transmission's
// guard timers, and the return to receive while the transmitter is still keyed.
#include "callctl/cp_conv.h"
#include "callctl/cp_tx.h"
#include "callctl/rfctl_tx.h"
#include "platform/regs/dsp_p25.h"
#include "tests/callctl/cp_fixture.h"
#include "tests/runtime/fatal_text.h"

namespace {

// The mode events conventional mode control reported: (event, argument).
std::vector<std::pair<u32, uintptr_t>> g_events;
void mode_event(u32 mode, u32 event, uintptr_t argument) {
    if (mode == CP_CONV_MODE && (event == 1 || event == 2)) {
        g_events.emplace_back(event, argument);
    }
}

// Radio channel control applies the channel record behind the request it activates.
ChannelRecord g_record{};
ChannelRequest &g_request = g_record.request;
ChannelRequest *get_request(void) { return &g_request; }
u32 admit(const SessAdmissionQuery *) { return 0; }
const SessionClientOps kUpper{nullptr, get_request, nullptr, nullptr, nullptr, nullptr};

class CpConvTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_events.clear();
        in_cp([] {
            cp_tx_reset_for_tests();
            cp_conv_reset_for_tests();
        });
        enter_p25();
        kernel_advance_ms(100);
        in_cp([] { sess_set_mode_event_hook(mode_event); });
    }
    void TearDown() override {
        in_cp([] {
            sess_set_mode_event_hook(nullptr);
            cp_tx_reset_for_tests();
            cp_conv_reset_for_tests();
        });
        CpTest::TearDown();
    }

    static void network(u32 type) {
        P25ChannelState *s = cp_chanstate_modify();
        s->network_type = type;
        s->mixed_sub_mode = 0;
    }

    // Radio channel control holds the session and keys the transmitter, as a transmission does.
    void key_transmitter() {
        g_record = ChannelRecord{};
        g_request.type = SESS_TYPE_RFCTL;
        g_request.rx_frequency = 851'012'500;
        g_request.tx_present = 1;
        g_request.tx_frequency = 806'012'500;
        g_request.tx_level = 3;
        g_request.admission = admit;
        u32 r = 99;
        in_cp([&] { r = rfctl_claim(&kUpper); }, 500);
        ASSERT_EQ(r, 0u);
        in_cp([] { rfctl_request_tx_plain(); }, 300);
        ASSERT_EQ(cp_conv_tx_engaged(), 1u) << "rfctl state " << rfctl_state();
    }
};

}  // namespace

TEST_F(CpConvTest, SyncOnAMixedChannelSwitchesToDigitalAudioAtOnce) {
    in_cp([] {
        network(2);
        cp_conv_set_audio_state(CP_AUDIO_ANALOGUE);  // analogue audio plays
        cp_conv_on_dsp_activity(2);
    });
    EXPECT_EQ(cp_chanstate_get()->audio_state, CP_AUDIO_DIGITAL);
    EXPECT_EQ(cp_chanstate_get()->dsp_activity, 2u);
    // Sync lost with the squelch closed: the mixed channel falls silent.
    in_cp([] { cp_conv_on_dsp_activity(3); });
    EXPECT_EQ(cp_chanstate_get()->audio_state, CP_AUDIO_IDLE);
    EXPECT_EQ(g_events.back(), (std::pair<u32, uintptr_t>{1, 3}));
}

TEST_F(CpConvTest, AHoldReportsNoAudioEventsAndItsEndRestoresTheAudio) {
    in_cp([] {
        network(2);
        cp_conv_on_dsp_activity(2);  // digital
        cp_conv_notify(0);
    });
    g_events.clear();
    in_cp([] { cp_conv_on_dsp_activity(3); });
    EXPECT_EQ(cp_chanstate_get()->audio_state, CP_AUDIO_IDLE) << "the audio still changes";
    EXPECT_TRUE(g_events.empty()) << "but no mode events 1 and 2 during the hold";
    in_cp([] { cp_conv_notify(1); });
    EXPECT_EQ(cp_chanstate_get()->audio_state, CP_AUDIO_DIGITAL) << "the saved state";
    EXPECT_EQ(cp_conv_view().restore, 1);
    // The restore flag keeps the next idle report from silencing the audio, once.
    in_cp([] { cp_conv_on_dsp_activity(0); });
    EXPECT_EQ(cp_chanstate_get()->audio_state, CP_AUDIO_DIGITAL);
    EXPECT_EQ(cp_conv_view().restore, 0);
    EXPECT_EXIT(threads.run([] { cp_conv_notify(4); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(CP_CONV_FATAL_STATE, 4));
}

TEST_F(CpConvTest, TheTransmitPathConfirmationEndsT2) {
    key_transmitter();
    in_cp([] { cp_conv_on_tx_started(); });
    EXPECT_TRUE(cp_conv_view().t1_running);
    EXPECT_TRUE(cp_conv_view().t2_running);
    EXPECT_EQ(cp_conv_view().tx_open, 1);
    in_cp([] { cp_conv_on_tx_ended(); });
    EXPECT_FALSE(cp_conv_view().t2_running);
    EXPECT_EQ(cp_conv_view().tx_open, 0);
    kernel_advance_ms(CP_CONV_T2_MS + 1000);  // a call longer than T2 goes on
    EXPECT_EQ(cp_get_state(), CP_STATE_P25);
}

TEST_F(CpConvTest, ReturningToReceiveWhileKeyedWaitsForTheReceivePath) {
    key_transmitter();
    in_cp([] {
        network(0);
        cp_conv_enter_receive();
    });
    EXPECT_TRUE(cp_conv_view().rx_transition_running);
    EXPECT_EQ(cp_chanstate_get()->dsp_activity, 0u);
    // The DSP's opcode 22 gives the receiver back: the timer stops, the audio restarts (7).
    const u32 restarts = dsp_model_audio().resets;
    const u8 restored[2] = {0, 0};
    dsp_model_send_unsolicited(DSP_OP_RX_RESTORED, restored, 2);
    kernel_advance_ms(50);
    EXPECT_FALSE(cp_conv_view().rx_transition_running);
    EXPECT_EQ(dsp_model_audio().resets, restarts + 1);
    // Without it the radio stops after 5 s.
    EXPECT_EXIT(
        {
            in_cp([] { rfctl_request_tx_plain(); }, 300);
            in_cp([] { cp_conv_enter_receive(); });
            kernel_advance_ms(CP_CONV_RX_TRANSITION_MS + 200);
        },
        testing::ExitedWithCode(EXIT_FATAL),
        fatal_text(CP_CONV_FATAL_RX_TRANSITION, CP_CONV_RX_TRANSITION_MS));
}

TEST_F(CpConvTest, ASixthFailedTransmissionOfAUnitIsFatal) {
    key_transmitter();
    dsp_model_knobs().withhold_opcode.set(DSP_OP_TX_START_CNF);
    static const ConvVoicePayload call{0, 0, CP_CALL_GROUP, 0};
    in_cp([] { cp_tx_start(&call, CP_TXQ_GROUP); }, 50);
    in_cp([] {
        for (u32 i = 0; i < 5; ++i) {
            cp_tx_on_ended(2);  // retried
        }
    });
    EXPECT_EQ(cp_tx_view().retries, 5);
    EXPECT_EXIT(threads.run([] { cp_tx_on_ended(2); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(CP_TX_FATAL_RETRIES, CP_TX_HDU));
}
