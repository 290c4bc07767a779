// tests/callctl/dsp_rxtx_test.cpp: the DSP receive and transmit interface in the CP task against
// the DSP's model and its scripted unit source, the CP job queue with its guard time, and the
// DSP request service.
#include <vector>

#include "callctl/cp_conv_sm.h"
#include "callctl/p25rx_events.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_p25.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_thr.h"
#include "tests/callctl/cp_fixture.h"

namespace {

class DspRxTxTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        enter_p25();
    }
};

std::array<u16, 9> block_words(u16 base) {
    std::array<u16, 9> w{};
    for (u16 i = 0; i < 9; ++i) {
        w[i] = static_cast<u16>(base + i);
    }
    return w;
}

struct JobResult {
    u32 calls = 0;
    u32 context = 0;
    s16 level = 0;
} g_job;
void job_done(u32 context, u32, u8, s16 level) {
    ++g_job.calls;
    g_job.context = context;
    g_job.level = level;
}

u32 g_block_done[6];
void block_done(u32 kind, u32) { ++g_block_done[kind]; }
std::vector<std::vector<u8>> g_words;
void word_done(const u8 *result, u32) { g_words.emplace_back(result, result + 64); }

// The trunked channel mode as the band scan's claim brings it up: active at once.
const ModeOps kTrunkedChannelMode{
    .chained_mode = SESS_MODE_NONE,
    .activate = [](ChannelRequest *) { sess_mode_event(SESS_TYPE_TRUNKING, SESS_EV_ACTIVE, 0); },
    .deactivate = nullptr,
    .start_mode = nullptr,
    .stop_mode = nullptr,
    .tx_start = nullptr,
    .tx_stop = nullptr,
    .tx_abort = nullptr,
    .is_busy = nullptr,
    .notify_scan = nullptr,
    .notify_rf = nullptr,
    .send_periodic = nullptr,
};
ChannelRequest g_trunked_request{};

}  // namespace

TEST_F(DspRxTxTest, AnNidReachesTheDispatcherAndBlocksAreDeliveredTwoOctetsPerWord) {
    dsp_model_rx_script({{0x293, 0x5, {block_words(0x1100), block_words(0x2200)}}});
    in_cp([] { dsp_rx_start(7, 1); });
    EXPECT_EQ(dsp_rx_state(), DspRxState::STARTED);
    EXPECT_EQ(p25_receiver_log().units, 1u);
    EXPECT_EQ(p25_receiver_log().last_nac, 0x293);
    EXPECT_EQ(p25_receiver_log().last_duid, 0x5);
    in_cp([] { dsp_rx_block_req(1, 1, 0); });
    ASSERT_EQ(p25_receiver_log().blocks, 1u);
    const RxBlockRecord &b = p25_receiver_log().last_block;
    EXPECT_EQ(b.block, 1);
    EXPECT_EQ(b.status, 0u);
    EXPECT_EQ(b.data[0], 0x22);
    EXPECT_EQ(b.data[1], 0x00);
    EXPECT_EQ(b.data[16], 0x22);
    EXPECT_EQ(b.data[17], 0x08);
    // The request's record: {1, block class, discard = deliver XOR 1, last}.
    const DspModelRequest &r = dsp_model_requests().back();
    ASSERT_EQ(r.command, 97);
    EXPECT_EQ(r.args[0].data, (std::vector<u8>{0, 1, 0, 1, 0, 0, 0, 0}));
}

TEST_F(DspRxTxTest, AStartDuringACancelWaitsForTheEndOfReception) {
    dsp_model_rx_script({{0x293, 5, {}}, {0x294, 7, {}}});
    in_cp([] { dsp_rx_start(0, 0); });
    dsp_model_knobs().withhold_opcode.set(25);
    in_cp([] { dsp_rx_cancel(); });
    EXPECT_EQ(dsp_rx_state(), DspRxState::CANCELLING);
    const u32 starts = dsp_model_count_of(96);
    in_cp([] { dsp_rx_start(0, 0); });
    EXPECT_EQ(dsp_rx_state(), DspRxState::START_PENDING);
    EXPECT_EQ(dsp_model_count_of(96), starts) << "nothing is sent before opcode 25";
    dsp_model_knobs().withhold_opcode.reset(25);
    const u8 end[2] = {0, 0};
    dsp_model_send_unsolicited(25, end, 2);
    kernel_advance_ms(100);
    EXPECT_EQ(dsp_model_count_of(96), starts + 1);
    EXPECT_EQ(p25_receiver_log().last_nac, 0x294);
}

TEST_F(DspRxTxTest, ReceiveConfirmationsByResult) {
    // {state reached, RxBlockCnf result}: 5 is ignored, 14 is an error.
    in_cp([] {
        const u8 ok[8] = {0, 1, 0, 0, 0, 9, 0, 1};
        dsp_rx_start(0, 0);
        dsp_rx_on_start_cnf(ok);
    }, 0);
    EXPECT_EQ(dsp_rx_state(), DspRxState::STARTED);
    in_cp([] {
        u8 cnf[20] = {};
        dsp_rx_block_req(0, 1, 0);
        be16_put(cnf, 5);
        dsp_rx_on_block_cnf(cnf);
    }, 0);
    EXPECT_EQ(dsp_rx_state(), DspRxState::BLOCK_REQUESTED);
    in_cp([] {
        u8 cnf[20] = {};
        be16_put(cnf, 14);
        dsp_rx_on_block_cnf(cnf);
    }, 0);
    EXPECT_EQ(dsp_rx_state(), DspRxState::CANCELLING) << "an error cancels without sending";
}

TEST_F(DspRxTxTest, TransmitTable) {
    struct Case {
        u16 b, c;
        bool cancel_taken;
    };
    for (const Case k : {Case{0, 0, false}, Case{0, 3, true}, Case{12, 0, true}}) {
        dsp_rxtx_reset();
        const DspTxStartValues v{1, k.b, k.c, 4, 5};
        in_cp([&] { dsp_tx_start(&v); });
        ASSERT_EQ(dsp_tx_state(), DspTxState::STARTED) << "opcode 28 confirmed the start";
        const u32 cancels = dsp_model_count_of(101);
        in_cp([] { dsp_tx_cancel(); }, 0);
        EXPECT_EQ(dsp_model_count_of(101), cancels + (k.cancel_taken ? 1 : 0)) << k.b << "," << k.c;
        kernel_advance_ms(200);
        EXPECT_EQ(dsp_tx_state(), k.cancel_taken ? DspTxState::IDLE : DspTxState::STARTED);
    }
    dsp_rxtx_reset();
    const DspTxStartValues v{1, 0, 0, 4, 5};
    in_cp([&] { dsp_tx_start(&v); });
    in_cp([] {
        const u16 block[19] = {9};
        dsp_tx_block(block);
    });
    EXPECT_EQ(dsp_model_count_of(100), 1u);
    EXPECT_EQ(dsp_tx_state(), DspTxState::STARTED) << "opcode 29 confirmed the block";
}

TEST_F(DspRxTxTest, ASingleBlockOrPacketEndsItsTransmissionOnceOffTheAirAVoiceUnitDoesNot) {
    struct Case {
        u16 duid;
        bool ends;
    };
    for (const Case k : {Case{DSP_DUID_TSDU, true}, Case{DSP_DUID_PDU, true},
                         Case{DSP_DUID_LDU1, false}, Case{DSP_DUID_HDU, false}}) {
        dsp_rxtx_reset();
        const u32 ends = dsp_model_count_of(101);
        const DspTxStartValues v{1, 0, k.duid, 1, 4};
        in_cp([&] { dsp_tx_start(&v); });
        in_cp([&] {
            const u16 block[19] = {k.duid};
            dsp_tx_block(block);
        });
        kernel_advance_ms(300);
        EXPECT_EQ(dsp_tx_state(), k.ends ? DspTxState::IDLE : DspTxState::STARTED) << k.duid;
        EXPECT_EQ(dsp_model_count_of(101), ends) << "the DSP ends it, no cancel is sent";
    }
}

TEST_F(DspRxTxTest, ReceiveTimingIsSentOnlyWhenItChanges) {
    in_cp([] { dsp_rx_timing_set(1, 250); }, 0);
    in_cp([] { dsp_rx_timing_set(1, 250); }, 0);
    ASSERT_EQ(dsp_model_count_of(103), 1u);
    EXPECT_EQ(be16_get(dsp_model_requests().back().args[0].data.data()), 1200);
}

TEST_F(DspRxTxTest, AWithheldJobAnswerEndsTheJobAtTheGuard) {
    dsp_model_knobs().withhold_opcode.set(57);
    in_cp([] {
        const CpJobDescriptor d{.frequency = 851'012'500, .callback = job_done, .dsp_flag = 1,
                                .context = 42};
        cp_job_submit(&d);
    });
    EXPECT_EQ(cp_job_state(), 1u) << "waiting for the DSP";
    EXPECT_EQ(g_job.calls, 0u);
    kernel_advance_ms(CP_JOB_GUARD_MS);
    EXPECT_EQ(g_job.calls, 1u);
    EXPECT_EQ(g_job.context, 42u);
    EXPECT_EQ(g_job.level, CP_JOB_NO_LEVEL);
    EXPECT_EQ(cp_job_state(), 0u);
    EXPECT_TRUE(recorded(CP_JOB_EVLOG_GUARD));
}

TEST_F(DspRxTxTest, JobsRunOneAtATimeThroughTheDspAndTheRfSection) {
    g_job = {};
    in_cp([] {
        const CpJobDescriptor d{.frequency = 0, .callback = job_done, .dsp_flag = 1, .context = 1};
        cp_job_submit(&d);  // nothing to measure: completes at once, without command 84
    }, 0);
    EXPECT_EQ(g_job.calls, 1u);
    EXPECT_EQ(dsp_model_count_of(84), 0u);
    in_cp([] {
        const CpJobDescriptor d{.frequency = 5, .callback = job_done, .dsp_flag = 1, .context = 2};
        cp_job_submit(&d);
        cp_job_submit(&d);
    });
    EXPECT_EQ(dsp_model_count_of(84), 1u) << "the second job waits";
    EXPECT_EQ(cp_job_state(), 3u) << "tuned, measuring";
    in_cp([] { cp_job_on_rf_status(-700, 5, 0, 1); });
    EXPECT_EQ(g_job.calls, 2u);
    EXPECT_EQ(g_job.level, -700);
    EXPECT_EQ(dsp_model_count_of(85), 1u);
    EXPECT_EQ(cp_job_state(), 3u) << "the second job started from 6 through 1";
}

TEST_F(DspRxTxTest, RequestBlocksWaitPerSlotAndRepeatsAreDropped) {
    std::fill(std::begin(g_block_done), std::end(g_block_done), 0);
    u8 a[DSP_REQ_BLOCK_BYTES] = {0, 3, 0xAA};
    u8 b[DSP_REQ_BLOCK_BYTES] = {0, 3, 0xBB};
    u8 low[DSP_REQ_BLOCK_BYTES] = {0, 1};
    dsp_model_knobs().withhold_opcode.set(32);
    dsp_model_clear_trace();  // the start-up's own words (audio profile records) are not keys
    in_cp([&] {
        feat_dsp_send_block(a, block_done);
        feat_dsp_send_block(a, block_done);   // the same key again: dropped
        feat_dsp_send_block(b, block_done);   // waits in the slot's pending place
        feat_dsp_send_block(low, block_done); // the other slot: sent
    });
    EXPECT_EQ(dsp_model_count_of(105), 2u);
    EXPECT_EQ(dsp_req_dropped_repeats(), 1u);
    EXPECT_FALSE(trace_has("AA")) << "key bytes never reach the trace";
    in_cp([] {
        const u8 done[4] = {0, 3, 0, 0};
        dsp_req_on_block_done(done);
    });
    EXPECT_EQ(g_block_done[3], 1u);
    EXPECT_EQ(dsp_model_count_of(105), 3u) << "the pending block went out";
    in_cp([] {
        const u8 done[4] = {0, 3, 0, 0};
        dsp_req_on_block_done(done);
    });
    EXPECT_EQ(g_block_done[3], 2u);
}

TEST_F(DspRxTxTest, RequestWordsCompleteThroughTheirSlot) {
    const u8 word[4] = {0, 8, 1, 0};
    g_words.clear();
    in_cp([&] { feat_dsp_send_word(word, word_done); });
    in_cp([&] { feat_dsp_send_word(word, word_done); });
    ASSERT_EQ(g_words.size(), 2u) << "opcode 103 brought the result bytes";
    EXPECT_NE(g_words[0], g_words[1]) << "every answer brings fresh random octets";
    EXPECT_EXIT(in_cp([] {
                    const u8 done[68] = {0, 0, 1};
                    dsp_req_on_word_done(done);
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

TEST_F(DspRxTxTest, AnUnexpectedDspStatusIsFatalTenSecondsLater) {
    in_cp([] { dsp_status_report(7); }, 5000);
    in_cp([] { dsp_status_report(1); }, 0);
    EXPECT_EXIT(kernel_advance_ms(5100), testing::ExitedWithCode(EXIT_FATAL), fatal_text(7, 0));
}

TEST_F(DspRxTxTest, AFailedCompletionIsFatal) {
    const u8 block[4] = {0, 3, 0, 9};
    EXPECT_EXIT(in_cp([&] { dsp_req_on_block_done(block); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(3, 9));
    const u8 word[68] = {0, 2, 1};
    EXPECT_EXIT(in_cp([&] { dsp_req_on_word_done(word); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(1, 2));
}

TEST_F(DspRxTxTest, ADeclinedJobCompletesWithoutTuningAndStrayEventsChangeNothing) {
    g_job = {};
    dsp_model_knobs().job_declines = true;
    in_cp([] {
        const CpJobDescriptor d{.frequency = 5, .callback = job_done, .dsp_flag = 1, .context = 3};
        cp_job_submit(&d);
    });
    EXPECT_EQ(g_job.calls, 1u) << "opcode 58 in state 1";
    EXPECT_EQ(g_job.level, CP_JOB_NO_LEVEL);
    EXPECT_EQ(cp_job_state(), 0u);
    dsp_model_knobs().job_declines = false;
    in_cp([] {
        const CpJobDescriptor d{.frequency = 5, .callback = job_done, .dsp_flag = 0, .context = 4};
        cp_job_submit(&d);
    });  // the RF section tunes the job's channel
    in_cp([] { cp_job_fsm_event(2); }, 0);
    EXPECT_TRUE(recorded(CP_JOB_EVLOG_EVENT));
    EXPECT_EQ(cp_job_state(), 3u) << "event 2 while measuring changes nothing";
    const u32 word = cp_job_status_word();
    EXPECT_EQ(word & 0xFF, 3u);
    EXPECT_NE(word & (1u << 15), 0u) << "a job is under way";
}

TEST_F(DspRxTxTest, AJobTakesTheLevelAndThresholdResultTheDetectorsReportOnItsFrequency) {
    rf_meas_register();  // the measurement reports, as the system wires them
    in_cp([] { rf_set_threshold({851'500'000, 1, RF_THR_TABLE, 1}); });  // the squelch's own
    struct Case {
        u8 threshold_flag;
        s16 signal;  // on the job's channel; the noise floor: nothing
        u8 result;
    };
    const Case cases[] = {{0, -700, 0}, {1, -700, 1}, {1, DSP_MODEL_NOISE_FLOOR, 0}};
    for (const Case &c : cases) {
        static Case k;
        k = c;
        g_job = {};
        static u8 result;
        result = 0xFF;
        dsp_model_clear_rssi();
        dsp_model_set_rssi(851'012'498, c.signal);  // where the synthesizer's step puts 851.0125 MHz
        const u32 thresholds_sent = dsp_model_count_of(74);
        SquelchRequest before{};
        rf_thr_last_request(&before);
        in_cp([] {
            const CpJobDescriptor d{.frequency = 851'012'500,
                                    .callback = [](u32 context, u32, u8 r, s16 level) {
                                        result = r;
                                        job_done(context, 0, r, level);
                                    },
                                    .threshold_flag = k.threshold_flag,
                                    .dsp_flag = 1,
                                    .threshold_kind = RF_THR_FIXED,
                                    .context = 5};
            cp_job_submit(&d);
        });
        EXPECT_EQ(g_job.calls, 1u) << "the job ended on the reports, not on its guard";
        EXPECT_EQ(g_job.level, c.signal);
        EXPECT_EQ(result, c.result) << int{c.threshold_flag} << " " << c.signal;
        // The job's threshold request, then the squelch's own put back.
        EXPECT_EQ(dsp_model_count_of(74) - thresholds_sent, c.threshold_flag != 0 ? 2u : 0u);
        SquelchRequest after{};
        rf_thr_last_request(&after);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(cp_job_state(), 0u);
    }
    EXPECT_FALSE(recorded(CP_JOB_EVLOG_GUARD));
}

TEST_F(DspRxTxTest, ActivityReportsUnderTheTrunkedChannelModeReachTheReceiveStatus) {
    in_cp([] {
        sess_register_mode(SESS_TYPE_TRUNKING, &kTrunkedChannelMode);
        sess_set_mode_event_hook(p25rx_handle_result);
        g_trunked_request.type = SESS_TYPE_TRUNKING;
        (void)sess_modes_activate(SESS_TYPE_TRUNKING, &g_trunked_request, nullptr);
    });
    ASSERT_EQ(sess_get_active_mode(), static_cast<u32>(SESS_TYPE_TRUNKING));
    // Opcode 47 is activity 1 (preamble), 43 activity 2 (P25 sync), 46 activity 3 (sync lost).
    struct Case {
        u16 opcode;
        u32 activity;
    };
    for (const Case &c : {Case{47, 1}, Case{43, 2}, Case{46, 3}}) {
        SCOPED_TRACE(c.opcode);
        p25_receiver_log() = {};
        const u8 none[2] = {};
        dsp_model_send_unsolicited(c.opcode, none, sizeof none, 0);
        in_cp([] {}, 50);
        EXPECT_EQ(cp_chanstate_get()->dsp_activity, c.activity);
        EXPECT_EQ(p25_receiver_log().rx_status_changes, 1u);
        EXPECT_EQ(p25_receiver_log().last_rx_activity, c.activity);
    }
}

// While a trunked channel passes from one mode to the other (no mode holds it, the conventional
// mode machine inactive), the activity the DSP reports is kept all the same: the loss a retune
// reports there must not leave the sync of the channel the receiver left standing for the
// control channel's supervision. No mode hears of it. On a conventional network nothing but the
// conventional mode takes the reports.
TEST_F(DspRxTxTest, ActivityReportsBetweenModesOfATrunkedChannelAreKept) {
    ASSERT_EQ(sess_get_active_mode(), static_cast<u32>(SESS_MODE_NONE));
    ASSERT_EQ(cp_conv_sm_view().mode, static_cast<u32>(CONV_MODE_INACTIVE));
    struct Case {
        u32 network_type;
        u16 opcode;
        u32 activity;  // the kept activity after the report
    };
    const Case cases[] = {
        {P25_NET_TRUNKED, 43, 2},  // P25 sync on the control channel
        {P25_NET_TRUNKED, 46, 3},  // lost when the receiver was retuned
        {P25_NET_TRUNKED, 47, 1},
        {0, 43, 1},                // conventional: left as it was
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        in_cp([&c] { cp_chanstate_modify()->network_type = c.network_type; });
        p25_receiver_log() = {};
        const u8 none[2] = {};
        dsp_model_send_unsolicited(c.opcode, none, sizeof none, 0);
        in_cp([] {}, 50);
        EXPECT_EQ(cp_chanstate_get()->dsp_activity, c.activity);
        EXPECT_EQ(p25_receiver_log().rx_status_changes, 0u);
    }
}
