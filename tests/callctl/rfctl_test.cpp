// tests/callctl/rfctl_test.cpp: radio channel control and the transmit arbitration in the started
// CP task, over the RF layer, the FPGA model and the DSP model.
#include <string>
#include <vector>

#include "features/feat_inhibit.h"
#include "platform/hw/fpga_rf/fpga_rf_model.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_route.h"
#include "radio_hw/squelch.h"
#include "radio_hw/subaud.h"
#include "runtime/timer.h"
#include "tests/callctl/cp_fixture.h"
#include "callctl/digit_seq.h"

namespace {

std::vector<std::string> g_log;
u32 g_admission_answer = 0;
SessAdmissionQuery g_query{};

u32 admission(const SessAdmissionQuery *q) {
    g_query = *q;
    return g_admission_answer;
}

// Radio channel control applies the channel record behind the request it activates.
ChannelRecord g_record{};
ChannelRequest &g_request = g_record.request;
ChannelRequest *get_request(void) { return &g_request; }
void claim_done(ChannelRequest *) { g_log.push_back("done"); }
void claim_ended(ChannelRequest *) { g_log.push_back("ended"); }
const SessionClientOps kUpper{nullptr, get_request, nullptr, claim_done, nullptr, claim_ended};

constexpr u32 kRxHz = 851'012'500;
constexpr u32 kTxHz = 806'012'500;

// What a client table of the test's own was told: (notification, status).
std::vector<std::pair<std::string, u32>> g_notes;
void n_refused(const RfChannelRequest *, u32, u32, u32 s) { g_notes.emplace_back("refused", s); }
void n_accepted(const RfChannelRequest *, u32, u32, u32 s) { g_notes.emplace_back("accepted", s); }
void n_ended(const RfChannelRequest *, u32, u32, u32 s) { g_notes.emplace_back("ended", s); }
void n_stopped(const RfChannelRequest *, u32, u32, u32 s) { g_notes.emplace_back("stopped", s); }
const RfClientOps kNotes{n_refused, n_accepted, n_ended, n_stopped};

RfChannelRequest request(u32 type, u32 kind, u32 mode_class, u16 hold = 0) {
    RfChannelRequest r{RFCTL_TYPE_NONE, RFCTL_SLOT_NONE, {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0};
    r.type = type;
    r.client_slot = static_cast<u8>(rfctl_register_client(9, &kNotes));
    r.kind = kind;
    r.mode_class = mode_class;
    r.hold_ms = hold;
    return r;
}

class RfctlTest : public CpTest {
  protected:
    void SetUp() override {
        CpTest::SetUp();
        g_log.clear();
        g_notes.clear();
        g_admission_answer = 0;
        feat_inhibit_set_for_tests(false, false);
        fpga_rf_model_clear_log();
        in_cp([] { audio_routes_init(); }, 1);  // the audio side's start, as the CP start runs it
        send(CP_MSG_START_BASE, {1});
        kernel_advance_ms(200);
    }

    // Radio channel control claims the session for the test's upper client.
    void claim(u32 type = SESS_TYPE_RFCTL) {
        g_record = ChannelRecord{};
        g_request.type = type;
        g_request.rx_frequency = kRxHz;
        g_request.tx_present = 1;
        g_request.tx_frequency = kTxHz;
        g_request.tx_level = 3;
        g_request.tx_context = 0x55;
        g_request.admission = admission;
        u32 r = 99;
        in_cp([&] { r = rfctl_claim(&kUpper); }, 500);
        ASSERT_EQ(r, 0u);
        ASSERT_EQ(sess_view_for_tests().state, SESS_ESTABLISHED);
    }

    static u32 pers_word(MessageId id, u32 offset) {
        for (auto it = pers().rbegin(); it != pers().rend(); ++it) {
            u16 mid;
            std::memcpy(&mid, it->data() + 2, 2);
            if (mid == id && it->size() >= offset + 4) {
                u32 v;
                std::memcpy(&v, it->data() + offset, 4);
                return v;
            }
        }
        return 0xDEADBEEF;
    }
};

}  // namespace


namespace {
u32 tuning_lines(const std::string &text) {
    u32 n = 0;
    for (const auto &l : fpga_rf_model_log()) {
        n += l.find(text) != std::string::npos;
    }
    return n;
}
std::vector<u8> voice_body(u32 type, u32 client_kind) {
    std::vector<u8> b(8, 0);
    const u32 word = client_kind << 24;
    std::memcpy(b.data(), &type, 4);
    std::memcpy(b.data() + 4, &word, 4);
    return b;
}
}  // namespace

TEST_F(RfctlTest, AClaimTunesTheReceiverOnceAndAReleaseEndsInIdle) {
    EXPECT_EQ(rfctl_view_for_tests().state, RFCTL_RX_OFF) << "start-up reached Receiver off";
    claim();
    EXPECT_EQ(sess_view_for_tests().setup_requests, 1u);
    EXPECT_EQ(tuning_lines("rx=851012498"), 1u) << "the receiver is tuned once";
    EXPECT_EQ(rfctl_state(), 0u) << "Receiving";
    EXPECT_EQ(sess_get_active_mode(), 0u);
    EXPECT_EQ(g_log, std::vector<std::string>{"done"});

    u32 first = 99, second = 99;
    in_cp([&] {
        first = rfctl_release(&kUpper);
        second = rfctl_claim(&kUpper);  // the release is still pending
    }, 500);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(sess_view_for_tests().state, SESS_IDLE);
    EXPECT_EQ(g_log, (std::vector<std::string>{"done", "ended"}));
    EXPECT_EQ(sess_get_rx_frequency(), 0u);
}

TEST_F(RfctlTest, ALockLossInTheFpgaModelIsReportedToPers) {
    claim();
    fpga_rf_model_knobs().rx_locked = false;
    kernel_advance_ms(300);
    EXPECT_EQ(pers_count(RFCTL_NOTE_LOCK_LOST), 1u);
    EXPECT_EQ(pers_count(RFCTL_NOTE_LOCK_REGAINED), 0u);
    fpga_rf_model_knobs().rx_locked = true;
    kernel_advance_ms(300);
    EXPECT_EQ(pers_count(RFCTL_NOTE_LOCK_LOST), 1u) << "one notice per change";
    EXPECT_EQ(pers_count(RFCTL_NOTE_LOCK_REGAINED), 1u);
}

TEST_F(RfctlTest, PttWithNoActiveModeIsRefusedWithStatus64) {
    send(0x1804, voice_body(0, 3));  // a digital channel: the mode manager's transmit start
    ASSERT_EQ(pers_count(RFCTL_NOTE_REFUSED), 1u);
    EXPECT_EQ(pers_word(RFCTL_NOTE_REFUSED, 12), 64u);
    EXPECT_EQ(pers().back()[8], 3u) << "the client kind";
    EXPECT_EQ(cp_get_state(), CP_STATE_BASE) << "no crash";
    send(0x1806, voice_body(0, 3));
    EXPECT_EQ(pers_count(RFCTL_NOTE_TX_ENDED), 1u);
}

TEST_F(RfctlTest, AVoiceTransmissionKeysAndEndsAfterItsTail) {
    claim();
    in_cp([] { cp_chanstate_modify()->network_type = 1; }, 1);  // analogue: the arbitration's voice
    EXPECT_EQ(rfctl_tx_keyed(), 0u);
    send(0x1804, voice_body(0, 3));
    kernel_advance_ms(200);
    EXPECT_EQ(pers_word(RFCTL_NOTE_ACCEPTED, 8), 3u);
    EXPECT_EQ(rfctl_tx_keyed(), 1u);
    EXPECT_EQ(rfctl_state(), 2u) << "Transmitting";
    EXPECT_EQ(rfctl_requester4_active(), 1u);
    EXPECT_TRUE(trace_has("cmd 4 ")) << "the transmit audio went on";

    in_cp([] { rfctl_end_request(13, 0); }, 200);
    EXPECT_EQ(rfctl_tx_keyed(), 0u);
    EXPECT_EQ(rfctl_state(), 0u) << "back to Receiving";
    EXPECT_EQ(pers_word(RFCTL_NOTE_ENDED, 8), 3u);
    EXPECT_EQ(pers_count(RFCTL_NOTE_TX_ENDED), 1u);
    EXPECT_EQ(rfctl_tx_view_for_tests().tx_state, 0u);
    EXPECT_EQ(rfctl_tx_view_for_tests().tail_count, 0u);
}

TEST_F(RfctlTest, TheTailIsEightMillisecondsAndOneAndAHalfForVoice) {
    struct Case {
        u32 mode_class;
        u32 tail_us;
    };
    for (const Case c : {Case{0, 8000}, Case{3, 8000}, Case{5, 8000}, Case{1, 2000}, Case{2, 2000},
                         Case{13, 1500}, Case{15, 0}}) {
        EXPECT_EQ(rfctl_tail_us(c.mode_class), c.tail_us) << c.mode_class;
    }
    claim();
    in_cp([] { cp_chanstate_modify()->network_type = 1; }, 1);
    for (const Case c : {Case{5, 8000}, Case{13, 1500}}) {
        const u32 kind = c.mode_class == 13 ? 4 : 2;
        in_cp([&] { rfctl_submit_request(request(0, kind, c.mode_class), nullptr, 0); }, 200);
        ASSERT_EQ(rfctl_tx_keyed(), 1u);
        in_cp([&] { rfctl_end_request(c.mode_class, 1); }, 0);
        // The tail runs on the high-resolution timer: still pending just before the deadline.
        kernel_advance_ns((c.tail_us - 300) * 1000ull);
        EXPECT_EQ(rfctl_tx_view_for_tests().tail_count, 1u) << c.mode_class;
        EXPECT_EQ(rfctl_tx_keyed(), 1u) << c.mode_class;
        kernel_advance_ns(600'000);
        EXPECT_EQ(rfctl_tx_view_for_tests().tail_count, 0u) << c.mode_class;
        kernel_advance_ms(200);
        EXPECT_EQ(rfctl_tx_keyed(), 0u);
    }
}

TEST_F(RfctlTest, RefusalsCarryTheirStatusAndAdmissionsTheQuery) {
    claim();
    in_cp([] { cp_chanstate_modify()->network_type = 1; }, 1);
    struct Case {
        const char *what;
        u32 type, kind, mode_class;
        bool inhibited;
        u32 answer;
        u32 status;  // 0: admitted
    };
    const Case cases[] = {
        {"type 10 while inhibited", 10, 2, 15, true, 0, RFCTL_ST_INHIBITED},
        {"type 3 while inhibited", 3, 2, 15, true, 0, RFCTL_ST_INHIBITED},
        {"type 8 while inhibited", 8, 2, 15, true, 0, 0},
        {"kind 3", 0, 3, 0, false, 0, RFCTL_ST_BUSY},
        {"answer 1", 0, 2, 15, false, 1, RFCTL_ST_ADMIT_1},
        {"answer 2", 0, 2, 15, false, 2, RFCTL_ST_ADMIT_2},
        {"answer 3", 0, 2, 15, false, 3, RFCTL_ST_ADMIT_3},
        {"answer 4", 0, 2, 15, false, 4, RFCTL_ST_ADMIT_4},
        {"answer 0", 0, 2, 15, false, 0, 0},
    };
    for (const Case &c : cases) {
        g_notes.clear();
        feat_inhibit_set_for_tests(c.inhibited, false);
        g_admission_answer = c.answer;
        in_cp([&] { rfctl_submit_request(request(c.type, c.kind, c.mode_class), nullptr, 0); }, 50);
        ASSERT_FALSE(g_notes.empty()) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(g_notes[0].first, "accepted") << c.what;
            in_cp([] { rfctl_end_request(15, 1); }, 200);
            EXPECT_EQ(rfctl_tx_keyed(), 0u) << c.what;
        } else {
            EXPECT_EQ(g_notes[0], (std::pair<std::string, u32>{"refused", c.status})) << c.what;
        }
    }
    EXPECT_EQ(g_query.context, 0x55u) << "the channel's transmit context word";
    EXPECT_EQ(g_query.check, 1u);
}

TEST_F(RfctlTest, ALateAdmissionAnswerDrainsTheQueueAndConflictsAreRefused) {
    claim();
    in_cp([] { cp_chanstate_modify()->network_type = 1; }, 1);
    g_admission_answer = 7;  // the answer follows later
    in_cp([] {
        rfctl_submit_request(request(0, 4, 13), nullptr, 0);
    }, 10);
    EXPECT_EQ(rfctl_tx_view_for_tests().phase, 3u);
    in_cp([] {
        rfctl_submit_request(request(0, 2, 15), nullptr, 0);  // queued
        rfctl_submit_request(request(0, 3, 0), nullptr, 0);   // mask 7 meets the queued 2
    }, 10);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0], (std::pair<std::string, u32>{"refused", RFCTL_ST_BUSY}));
    EXPECT_EQ(rfctl_tx_view_for_tests().queued, 1u);
    threads.run([] { rfctl_post_admission_answer(5); });
    kernel_advance_ms(200);
    ASSERT_GE(g_notes.size(), 3u);
    EXPECT_EQ(g_notes[1].first, "accepted");
    EXPECT_NE(g_notes[1].second & RFCTL_ST_ADMIT_5, 0u) << "answer 5 sets bit 17";
    EXPECT_EQ(g_notes[2].first, "accepted") << "the queued request follows";
    EXPECT_EQ(rfctl_tx_view_for_tests().queued, 0u);
    EXPECT_EQ(rfctl_tx_keyed(), 1u);
    in_cp([] {
        rfctl_end_request(15, 1);
        rfctl_end_request(13, 1);
    }, 200);
    EXPECT_EQ(rfctl_tx_keyed(), 0u);
}

namespace {
u32 g_nested = 0;
void submit_nested(u32) {
    ++g_nested;
    rfctl_submit_request(request(0, 2, 15), nullptr, 0);
}
}  // namespace

TEST_F(RfctlTest, ASubmissionFromInsideTheProcessingIsRefusedAndFreesItsSlot) {
    claim();
    feat_inhibit_set_for_tests(true, false);  // every request of type 0 is refused at once
    g_nested = 0;
    for (int i = 0; i < 12; ++i) {
        in_cp([] { rfctl_submit_request(request(0, 2, 15), submit_nested, 0); }, 5);
    }
    EXPECT_EQ(g_nested, 12u);
    u32 refusals = 0;
    for (const auto &n : g_notes) {
        refusals += n.first == "refused";
    }
    EXPECT_EQ(refusals, 24u) << "the nested ones are refused too, so no slot is lost";
    EXPECT_TRUE(recorded(RFCTL_EVLOG_SUBMIT_NESTED));
}

TEST_F(RfctlTest, AHoldTimeKeepsTheRequesterUntilItEnds) {
    claim();
    in_cp([] { cp_chanstate_modify()->network_type = 1; }, 1);
    for (u32 now : {0u, 1u}) {
        in_cp([] { rfctl_submit_request(request(0, 2, 5, 300), nullptr, 0); }, 100);
        ASSERT_EQ(rfctl_tx_view_for_tests().active[2], 1u);
        in_cp([&] { rfctl_end_request(5, now); }, 250);
        EXPECT_EQ(rfctl_tx_view_for_tests().active[2], now == 0 ? 1u : 0u) << now;
        kernel_advance_ms(100);
        EXPECT_EQ(rfctl_tx_view_for_tests().active[2], 0u) << now;
        kernel_advance_ms(200);
        EXPECT_EQ(rfctl_tx_keyed(), 0u);
    }
}

TEST_F(RfctlTest, AnAbortWithNothingRunningIsAnswered) {
    claim();
    send(CP_MSG_TX_ABORT);
    EXPECT_EQ(pers_count(RFCTL_NOTE_TX_ENDED), 1u);
    EXPECT_EQ(pers_count(RFCTL_NOTE_ABORT_NONE), 1u);
}

TEST_F(RfctlTest, TheSerialDataInterfacesKSettingIsKeptByTheCpTask) {
    threads.run([] { rfctl_post_k_setting(1, 2); });
    kernel_advance_ms(10);
    EXPECT_EQ(rfctl_view_for_tests().k_flag, 1u);
    EXPECT_EQ(rfctl_view_for_tests().k_mode, 2u);
}

TEST_F(RfctlTest, NoFrequencyIsHeldToTheNarrowMode) {
    // 1 would mean "narrow channel mode only": the channel manager would clear a wider channel's
    // frequencies and the serial interface refuse a wider mode. No frequency is held to it.
    for (u32 hz : {0u, 136'000'000u, 851'012'500u, 869'987'500u, 0xFFFFFFFFu}) {
        EXPECT_EQ(rfctl_freq_narrowband_only(hz), 0u) << hz;
    }
}


// The activation applies the channel record's squelch set-up (on the receive frequency and
// channel mode) and its subaudible block, whole: the fields at the records' ends reach squelch
// control and the subaudible signalling.
TEST_F(RfctlTest, TheActivationAppliesTheRecordsSquelchSetUpAndSubaudibleBlock) {
    struct Row {
        const char *name;
        u32 type, tx_context, mode, level;
        u8 override_b, detector;
        u32 rx_type, tx_type;
        u8 forced_a, forced_b;
        u8 open_kind, forced;  // expected: the open-kind flag and the forced mode
        u32 state;             // expected squelch state once receiving
    };
    const Row rows[] = {
        {"level detector, tone both ways", SESS_TYPE_RFCTL, 0, 1, 2, 0, 1, SUBAUD_TONE,
         SUBAUD_TONE, 0, 0, 0, SUBAUD_FORCED_NONE, RF_SQL_IDLE},
        {"override B open, code receive only", SESS_TYPE_RFCTL, 1, 3, 1, 1, 1, SUBAUD_CODE,
         SUBAUD_NONE, 0, 1, 0, SUBAUD_FORCED_PERMANENT, RF_SQL_OPEN},
        {"type 3 with context 1 sets the open kind", SESS_TYPE_FREE, 1, 3, 0, 0, 1, SUBAUD_NONE,
         SUBAUD_CODE, 1, 0, 1, SUBAUD_FORCED_ONCE, RF_SQL_IDLE},
        {"type 3 with context 0 leaves it", SESS_TYPE_FREE, 0, 0, 0, 0, 0, SUBAUD_NONE,
         SUBAUD_NONE, 0, 0, 0, SUBAUD_FORCED_NONE, RF_SQL_IDLE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        g_record = ChannelRecord{};
        ChannelRequest &q = g_record.request;
        q.type = row.type;
        q.channel_mode = 1;
        q.rx_frequency = kRxHz;
        q.tx_present = 1;
        q.tx_frequency = kTxHz;
        q.tx_context = row.tx_context;
        q.admission = admission;
        SquelchSetup &sq = g_record.squelch;
        sq.mode = row.mode;
        sq.level = row.level;
        sq.override_b_enable = row.override_b;
        sq.override_b_value = 1;
        sq.detector = row.detector;
        sq.step_override = 0x11223344;  // the setup's last word
        // Configuration bodies are host order: R3 of a tone, the code 023 (octal) of a code.
        SubaudChannelBlock &sb = g_record.subaud;
        const u16 r3 = 0x0385;
        const u32 code = 023;
        sb.rx.type = row.rx_type;
        std::memcpy(sb.rx.body + (row.rx_type == SUBAUD_TONE ? 8 : 4),
                    row.rx_type == SUBAUD_TONE ? static_cast<const void *>(&r3) : &code,
                    row.rx_type == SUBAUD_TONE ? 2 : 4);
        sb.tx.type = row.tx_type;
        std::memcpy(sb.tx.body, &code, 4);
        sb.forced_a = row.forced_a;
        sb.forced_b = row.forced_b;
        sb.value_a = 1;
        sb.value_b = 1;
        u32 r = 99;
        in_cp([&] { r = rfctl_claim(&kUpper); }, 500);
        ASSERT_EQ(r, 0u);
        SquelchSetup applied{};
        u32 state = 99, rx = 99, tx = 99, forced = 99;
        in_cp([&] {
            applied = rf_sql_current_setup();
            state = rf_sql_get_state();
            rx = subaud_rx_type();
            tx = subaud_tx_type();
            forced = subaud_forced_mode();
        }, 1);
        EXPECT_EQ(applied.mode, row.mode);
        EXPECT_EQ(applied.level, row.level);
        EXPECT_EQ(applied.detector, row.detector);
        EXPECT_EQ(applied.step_override, 0x11223344u);
        EXPECT_EQ(applied.open_kind, row.open_kind);
        EXPECT_EQ(state, row.state);
        EXPECT_EQ(rx, row.rx_type);
        EXPECT_EQ(tx, row.tx_type);
        EXPECT_EQ(forced, row.forced);
        if (row.rx_type == SUBAUD_CODE) {
            EXPECT_EQ(be32_get(subaud_blocks().rx_code), subaud_dcs_codeword(023));
        } else if (row.rx_type == SUBAUD_TONE) {
            EXPECT_EQ(be16_get(subaud_blocks().rx_tone), r3);
        }
        in_cp([] { (void)rfctl_release(&kUpper); }, 500);
        ASSERT_EQ(sess_view_for_tests().state, SESS_IDLE);
    }
}

namespace {

std::vector<u32> g_tones;
void tone_play(u32 code) {
    g_tones.push_back(code);
    seq_tone_started(code);
}
void tone_stop(void) { seq_tone_stopped(); }
void tone_idle(void) {}
const DigitToneOps kToneOps{tone_play, tone_stop, tone_idle};

TEST_F(RfctlTest, QueuedDigitsWaitForTheTransmitterAndPlayOnceItIsKeyed) {
    g_tones.clear();
    claim();
    in_cp([] { cp_chanstate_modify()->network_type = 1; }, 1);
    in_cp([] { seq_start({TASK_CP, 20, 60, 250, 40, 500}, &kToneOps, 0); }, 1);
    in_cp([] { (void)seq_queue_digit('7'); }, 300);
    EXPECT_TRUE(g_tones.empty()) << "no tone before the transmitter is keyed";
    send(0x1804, voice_body(0, 3));
    kernel_advance_ms(200);
    ASSERT_EQ(rfctl_tx_keyed(), 1u);
    EXPECT_EQ(g_tones, std::vector<u32>{7}) << "keying runs the pump";
    in_cp([] { seq_stop(); }, 1);
}

}  // namespace
