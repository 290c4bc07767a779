// tests/callctl/chan_act_test.cpp: channel activity detection, the monitor's hold, transmit
// admission and talkaround in the CP task, with the squelch running on the DSP's model and fed
// through its external source: verdicts reported once and again on a change, the settle
// re-report, the vote sampler's time limits, the sampling member check on a digital channel, the
// analogue busy lockout, the conventional admission time-out through radio channel control, and
// the talkaround refusal while the protocol mode is busy.
#include "callctl/chan_act.h"

#include <string>
#include <vector>

#include "callctl/chan_seq.h"
#include "callctl/p25sig_ops.h"
#include "callctl/scan_control.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/squelch.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/audio_path.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "tests/callctl/cp_fixture.h"

namespace {

constexpr u32 kHz = 851'012'500;

u32 &sql_audio_state() {
    static u32 v = 2;
    return v;
}
std::vector<u8> &heard() {
    static std::vector<u8> v;
    return v;
}
u32 &group_lookups() {
    static u32 v = 0;
    return v;
}
void listener(const u8 *activity) { heard().push_back(*activity); }

class ChanActTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        heard().clear();
        group_lookups() = 0;
        sql_audio_state() = 2;  // either squelch source opens
        cp_set_p25sig_ops({.request_group_lookup = [] { ++group_lookups(); }});
        in_cp([] { audio_routes_init(); }, 1);  // the audio side's start, as the CP start runs it
        send(CP_MSG_START_BASE, {1});
        kernel_advance_ms(200);
        in_cp([] {
            chan_act_init();
            rf_sql_init();
            rf_sql_set_ops({.gate_event = nullptr,
                            .sibt_closed = nullptr,
                            .open_window_ms = nullptr,
                            .audio_state = [] { return sql_audio_state(); },
                            .network_type = nullptr,
                            .channel_kind = nullptr});
            rf_sql_set_hang_time_for_test(0);
            SquelchSetup s{};
            s.mode = 1;
            s.detector = 1;
            rf_sql_apply_setup(&s, kHz, 0);
            rf_sql_start();
        });
    }
    void TearDown() override {
        cp_p25sig_ops_reset();
        CpTest::TearDown();
    }

    void squelch(u32 open) {
        threads.run([open] { rf_sql_post_external(open); });
        kernel_advance_ms(20);
        ASSERT_EQ(rf_sql_get_state(), open != 0 ? RF_SQL_OPEN : RF_SQL_CLOSED);
    }
    static void channel(u32 network_type, u32 audio_state, u32 dsp_activity = 0) {
        P25ChannelState *s = cp_chanstate_modify();
        s->network_type = network_type;
        s->audio_state = audio_state;
        s->dsp_activity = dsp_activity;
    }
    // Starts a check with the block, in the CP task.
    void check(ScanTuneBlock block, u64 ms = 5) {
        in_cp([block] {
            chan_set_scan_state(block);
            chan_act_start();
        }, ms);
    }
    static ScanTuneBlock member(u8 sampling = 0, u16 limit = 0) {
        ScanTuneBlock b{};
        b.purpose = 2;
        b.sampling = sampling;
        b.time_limit_ms = limit;
        return b;
    }
    static u32 handled(MessageId id) {
        u32 n = 0;
        for (u32 i = 0; i < mbox_history_count(); ++i) {
            const MessageHistoryRecord *r = mbox_history_at(i);
            n += r->mailbox == task_mailbox(TASK_CP) && r->id == id;
        }
        return n;
    }
    ChanActView view() {
        ChanActView v{};
        in_cp([&v] { v = chan_act_view(); }, 1);
        return v;
    }
};

}  // namespace

TEST_F(ChanActTest, AVerdictIsReportedOnceAndAgainOnlyOnAChangeOrARereport) {
    in_cp([] { channel(1, 1); }, 1);
    squelch(1);
    threads.run([] { chan_act_listener_set(listener, 1); });
    const u32 act = handled(SCAN_MSG_ACTIVITY), none = handled(SCAN_MSG_NO_ACTIVITY);
    check(member());
    EXPECT_EQ(handled(SCAN_MSG_ACTIVITY), act + 1);
    EXPECT_EQ(heard(), std::vector<u8>{1});
    in_cp([] { chan_act_evaluate(); }, 5);
    EXPECT_EQ(handled(SCAN_MSG_ACTIVITY), act + 1) << "the same verdict again is not reported";

    squelch(0);  // after the first report the squelch no longer drives the check
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none);
    send(SCAN_MSG_SETTLED);
    kernel_advance_ms(5);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 1) << "the change is reported";
    send(SCAN_MSG_SETTLED);
    kernel_advance_ms(5);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 2) << "an unchanged verdict is re-reported";
    EXPECT_EQ(heard(), (std::vector<u8>{1, 0, 0}));

    threads.run([] { chan_act_listener_remove(listener); });
    in_cp([] { chan_act_stop(); }, 1);
    EXPECT_EQ(view().running, 0u);
    send(SCAN_MSG_SETTLED);
    kernel_advance_ms(5);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 3) << "no check: no activity";
    EXPECT_EQ(heard().size(), 3u) << "the listener was removed";
}

// The scan leaves a member with its check stopped; the old channel's receive report may start
// a check again before the next member hands over its block: that check decides nothing, so the
// old channel's closed squelch is not taken for the next member.
TEST_F(ChanActTest, AStartAfterAStopWithoutANewBlockDecidesNothing) {
    in_cp([] { channel(1, 1); }, 1);
    squelch(0);
    const u32 none = handled(SCAN_MSG_NO_ACTIVITY);
    check(member());
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 1) << "a closed squelch: no activity";
    in_cp([] {
        chan_act_stop();
        chan_act_start();  // as the receive hook does
    }, 5);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 1) << "nothing decided without a block";
    EXPECT_EQ(view().verdict, CHAN_VERDICT_NONE);
    check(member());
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 2) << "the next block decides again";
}

TEST_F(ChanActTest, ACheckThatDecidedNothingReportsNoActivityWhenTheSettleTimeEnds) {
    in_cp([] { channel(0, 2, 0); }, 1);  // digital, nothing received: the P25 test decides nothing
    const u32 act = handled(SCAN_MSG_ACTIVITY), none = handled(SCAN_MSG_NO_ACTIVITY);
    check(member());
    EXPECT_EQ(handled(SCAN_MSG_ACTIVITY) + handled(SCAN_MSG_NO_ACTIVITY), act + none);
    EXPECT_EQ(group_lookups(), 1u) << "a check without sampling looks the call group up";
    send(SCAN_MSG_SETTLED);
    kernel_advance_ms(5);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 1);
    EXPECT_EQ(view().verdict, CHAN_VERDICT_NONE);
}

TEST_F(ChanActTest, ASamplingMemberCheckOnADigitalChannelDecidesAtOnceWithoutALookUp) {
    for (u32 activity : {1u, 2u}) {
        in_cp([activity] { channel(0, 2, activity); }, 1);
        const u32 act = handled(SCAN_MSG_ACTIVITY);
        check(member(1));
        EXPECT_EQ(handled(SCAN_MSG_ACTIVITY), act + 1) << activity;
    }
    EXPECT_EQ(group_lookups(), 0u);
}

TEST_F(ChanActTest, TheVoteSamplersTimeLimitDecidesNoActivityOnlyWhileArmedAndUndecided) {
    in_cp([] { channel(0, 0, 0); }, 1);  // idle audio, no DSP activity: nothing decides
    u32 none = handled(SCAN_MSG_NO_ACTIVITY);
    check(member(1, 25), 1);
    EXPECT_EQ(view().slot_armed[0], 1u);
    kernel_advance_ms(20);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none) << "not before 25 ms";
    kernel_advance_ms(15);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 1);
    EXPECT_EQ(view().slot_running[0], 0u) << "the expiry frees its slot";

    // A verdict reached earlier: the expiry changes nothing.
    in_cp([] { channel(0, 2, 1); }, 1);
    const u32 act = handled(SCAN_MSG_ACTIVITY);
    none = handled(SCAN_MSG_NO_ACTIVITY);
    check(member(1, 25));
    EXPECT_EQ(handled(SCAN_MSG_ACTIVITY), act + 1);
    kernel_advance_ms(40);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none);

    // Another network type, another purpose or no limit arms nothing.
    in_cp([] { channel(0, 0, 0); }, 1);
    ScanTuneBlock squelch_only = member(1, 25);
    squelch_only.purpose = 1;
    const struct {
        const char *what;
        u32 network;
        ScanTuneBlock block;
    } quiet[] = {{"network type 2", 2, member(1, 25)},
                 {"purpose 1", 0, squelch_only},
                 {"no limit", 0, member(1, 0)},
                 {"no sampling", 0, member(0, 25)}};
    for (const auto &q : quiet) {
        in_cp([&q] { cp_chanstate_modify()->network_type = q.network; }, 1);
        check(q.block, 1);
        const ChanActView v = view();
        for (u32 i = 0; i < CHAN_ACT_SLOTS; ++i) {
            EXPECT_EQ(v.slot_running[i], 0u) << q.what;
        }
        in_cp([] { chan_act_stop(); }, 1);
    }

    // A check started again disarms the earlier limit: only the later one decides. Five run at
    // once.
    in_cp([] { channel(0, 0, 0); }, 1);
    none = handled(SCAN_MSG_NO_ACTIVITY);
    for (int i = 0; i < 5; ++i) {
        check(member(1, 25), 1);
    }
    ChanActView v = view();
    for (u32 i = 0; i < CHAN_ACT_SLOTS; ++i) {
        EXPECT_EQ(v.slot_running[i], 1u) << i;
        EXPECT_EQ(v.slot_armed[i], i == 4 ? 1u : 0u) << i;
    }
    kernel_advance_ms(40);
    EXPECT_EQ(handled(SCAN_MSG_NO_ACTIVITY), none + 1);
    v = view();
    for (u32 i = 0; i < CHAN_ACT_SLOTS; ++i) {
        EXPECT_EQ(v.slot_running[i], 0u) << i;
    }
}

TEST_F(ChanActTest, TheAnalogueBusyLockoutByCarrier) {
    in_cp([] { channel(1, 1); }, 1);
    const struct {
        u32 lockout;
        u32 open;
        u32 answer;
    } rows[] = {
        {1, 1, 1}, {1, 0, 0},  // carrier
        {2, 1, 0}, {2, 0, 0},  // carrier without the own subaudible signal: none configured
        {3, 1, 3}, {3, 0, 0},  // carrier with the own subaudible signal: none configured
        {0, 1, 0}, {7, 1, 0},  // none, unknown
    };
    for (const auto &r : rows) {
        squelch(r.open);
        u32 a = 99;
        in_cp([&] {
            const SessAdmissionQuery q{r.lockout, 0, 0, 1, 0};
            a = chan_adm_check(&q);
        }, 1);
        EXPECT_EQ(a, r.answer) << r.lockout << " " << r.open;
        EXPECT_EQ(view().adm_pending, 0u);
    }
    u32 a = 99;
    in_cp([&] {
        const SessAdmissionQuery q{1, 0, 0, 0, 0};  // no check asked
        a = chan_adm_check(&q);
    }, 1);
    EXPECT_EQ(a, 0u);
}

namespace {
std::vector<std::pair<std::string, u32>> g_notes;
void n_refused(const RfChannelRequest *, u32, u32, u32 s) { g_notes.emplace_back("refused", s); }
void n_accepted(const RfChannelRequest *, u32, u32, u32 s) { g_notes.emplace_back("accepted", s); }
void n_other(const RfChannelRequest *, u32, u32, u32) {}
const RfClientOps kNotes{n_refused, n_accepted, n_other, n_other};
ChannelRecord g_record{};
ChannelRequest *get_request(void) { return &g_record.request; }
const SessionClientOps kUpper{nullptr, get_request, nullptr, nullptr, nullptr, nullptr};
}  // namespace

TEST_F(ChanActTest, AConventionalQueryStillPendingAfterTwoSecondsIsAdmittedUnlessContextTwo) {
    const struct {
        u32 context;
        std::pair<std::string, u32> note;
    } rows[] = {{1, {"accepted", 0}}, {2, {"refused", RFCTL_ST_ADMIT_1}}};
    for (const auto &r : rows) {
        g_record = ChannelRecord{};
        ChannelRequest &q = g_record.request;
        q.type = SESS_TYPE_RFCTL;
        q.rx_frequency = kHz;
        q.tx_present = 1;
        q.tx_frequency = 806'012'500;
        q.tx_level = 3;
        q.tx_context = r.context;
        q.admission = chan_adm_check;
        q.cancel = chan_adm_cancel;
        u32 claimed = 99;
        in_cp([&] { claimed = rfctl_claim(&kUpper); }, 500);
        ASSERT_EQ(claimed, 0u);
        in_cp([] { channel(1, 1); }, 1);
        squelch(1);
        // A carrier: the PTT feature hears the lockout's code before it asks (none for mode 2:
        // no subaudible signal is configured).
        EXPECT_EQ(chan_tx_refusal_code(), r.context == 1 ? 1u : 0u) << r.context;
        in_cp([] {
            rf_sql_stop(1);  // no squelch state: the lockout cannot decide
        }, 1);
        g_notes.clear();
        in_cp([] {
            RfChannelRequest req{RFCTL_TYPE_NONE, RFCTL_SLOT_NONE, {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0};
            req.type = 0;
            req.client_slot = static_cast<u8>(rfctl_register_client(9, &kNotes));
            req.kind = 2;
            req.mode_class = 15;
            rfctl_submit_request(req, nullptr, 0);
        }, 100);
        EXPECT_TRUE(g_notes.empty()) << r.context;
        EXPECT_EQ(view().adm_pending, 1u);
        kernel_advance_ms(2000);
        ASSERT_FALSE(g_notes.empty()) << r.context;
        EXPECT_EQ(g_notes[0], r.note) << r.context;
        EXPECT_EQ(view().adm_pending, 0u);
        in_cp([] {
            rfctl_end_request(15, 1);
            (void)rfctl_release(&kUpper);
        }, 500);
    }
}

TEST_F(ChanActTest, TalkaroundTransmitsOnTheReceiveFrequencyAndAnswersThroughItsCallback) {
    static u32 status;
    status = 99;
    const ChanTalkaroundRequest req{0, [](const u32 *s) { status = *s; }};
    threads.run([&req] { chan_post_talkaround(req); });
    kernel_advance_ms(5);
    EXPECT_EQ(status, 0u);
    u32 tx = 1, rx = 2;
    in_cp([&] {
        tx = sess_get_tx_frequency();
        rx = sess_get_rx_frequency();
    }, 1);
    EXPECT_EQ(tx, rx);
}

TEST_F(ChanActTest, TheMonitorHoldsItsAudioFortyMillisecondsAfterTheLastIndication) {
    fpga_rf_model_set_rx_state(2);  // the receive sequencer runs
    kernel_advance_ms(1);
    auto report = [this](u32 kind, u32 bit) {
        in_cp([kind, bit] { chan_act_detector_report(kind, bit); }, 1);
    };
    in_cp([] {
        audio_stop_word_clear(~0u);  // no audio stop reason holds
        chan_monitor_reset();
    }, 1);
    report(1, 1);
    EXPECT_EQ(view().monitor_open, 1u);
    report(1, 0);
    EXPECT_EQ(view().monitor_hold, 1u);
    kernel_advance_ms(20);
    report(0, 1);  // another indication within the hold
    kernel_advance_ms(40);
    EXPECT_EQ(view().monitor_open, 1u) << "an indication returned within 40 ms";
    report(0, 0);
    kernel_advance_ms(30);
    EXPECT_EQ(view().monitor_open, 1u);
    kernel_advance_ms(20);
    const ChanActView v = view();
    EXPECT_EQ(v.monitor_open, 0u) << "closed 40 ms after the last indication went";
    EXPECT_EQ(v.monitor_hold, 0u);
}

namespace {
u32 g_layer_answer = 0;
u32 g_layer_cancels = 0;
u32 layer_check(const SessAdmissionQuery *) { return g_layer_answer; }
void layer_cancel(void) { ++g_layer_cancels; }
}  // namespace

TEST_F(ChanActTest, TheAdmissionCheckGoesByNetworkTypeAndAnImmediateQueryLeavesNoWaitBehind) {
    cp_set_p25sig_ops({.admit_trunked = layer_check,
                       .admit_mixed = layer_check,
                       .admit_conventional = layer_check,
                       .admit_cancel = layer_cancel});
    g_layer_answer = 6;
    g_layer_cancels = 0;
    u32 now = 99;
    in_cp([&] {
        channel(3, 2);
        now = chan_adm_query_now();
    }, 1);
    EXPECT_EQ(now, 0u) << "undecided";
    EXPECT_EQ(g_layer_cancels, 1u) << "the layer's wait for an immediate query ends at once";
    EXPECT_EQ(view().adm_pending, 0u);

    // A real query waits; an immediate one meanwhile leaves its wait alone; the cancel ends it.
    u32 a = 99;
    in_cp([&] {
        const SessAdmissionQuery q{0, 0, 0, 1, 0};
        a = chan_adm_check(&q);
        now = chan_adm_query_now();
    }, 1);
    EXPECT_EQ(a, 6u);
    EXPECT_EQ(view().adm_pending, 1u);
    EXPECT_EQ(g_layer_cancels, 1u);
    in_cp([] { chan_adm_cancel(); }, 1);
    EXPECT_EQ(g_layer_cancels, 2u);
    EXPECT_EQ(view().adm_pending, 0u);

    // Types 4 and 5 decide nothing: the query waits, with its event.
    g_layer_answer = 1;
    for (u32 type : {0u, 2u, 3u, 4u}) {
        in_cp([&] {
            channel(type, 2);
            now = chan_adm_query_now();
        }, 1);
        EXPECT_EQ(now, type == 4 ? 0u : 1u) << type;
    }
}

// On a conventional P25 channel the P25 layer repeats a waiting query every second (its wait
// timer) and answers wait again while nothing changes: the 2000 ms time-out still runs from the
// first wait, so the transmit request is answered (context 1: admitted) instead of waiting for
// ever. On a trunked network the time-out itself repeats the query.
TEST_F(ChanActTest, RepeatsOfAConventionalQueryKeepItsTimeOut) {
    cp_set_p25sig_ops({.admit_trunked = layer_check,
                       .admit_mixed = layer_check,
                       .admit_conventional = layer_check,
                       .admit_cancel = layer_cancel});
    g_layer_answer = 6;
    g_record = ChannelRecord{};
    ChannelRequest &q = g_record.request;
    q.type = SESS_TYPE_RFCTL;
    q.rx_frequency = kHz;
    q.tx_present = 1;
    q.tx_frequency = 806'012'500;
    q.tx_level = 3;
    q.tx_context = 1;
    q.admission = chan_adm_check;
    q.cancel = chan_adm_cancel;
    u32 claimed = 99;
    in_cp([&] { claimed = rfctl_claim(&kUpper); }, 500);
    ASSERT_EQ(claimed, 0u);
    in_cp([] { channel(0, 0); }, 1);
    g_notes.clear();
    in_cp([] {
        RfChannelRequest req{RFCTL_TYPE_NONE, RFCTL_SLOT_NONE, {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0};
        req.type = 0;
        req.client_slot = static_cast<u8>(rfctl_register_client(9, &kNotes));
        req.kind = 2;
        req.mode_class = 15;
        rfctl_submit_request(req, nullptr, 0);
    }, 100);
    EXPECT_EQ(view().adm_pending, 1u);
    for (u32 second = 0; second < 2 && g_notes.empty(); ++second) {
        kernel_advance_ms(900);
        in_cp([] { chan_adm_retry(); }, 1);  // the layer's wait timer
        EXPECT_EQ(view().adm_pending, 1u) << second;
    }
    kernel_advance_ms(300);
    ASSERT_FALSE(g_notes.empty()) << "answered 2000 ms after the first wait";
    EXPECT_EQ(g_notes[0], (std::pair<std::string, u32>{"accepted", 0}));
    EXPECT_EQ(view().adm_pending, 0u);
    in_cp([] {
        rfctl_end_request(15, 1);
        (void)rfctl_release(&kUpper);
    }, 500);
}
